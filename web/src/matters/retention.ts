// How long recent matters are kept is the shell's to read, so that what is
// counted below the matters (a request's cost) follows the history too.
export * from "../shell/retention";
