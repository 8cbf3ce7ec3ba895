// "1 change", "3 changes": a count with its noun, for nouns whose plural
// adds an s.
export function counted(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}
