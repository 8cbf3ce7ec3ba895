// A party to a document: who the user can act for. The role is the name the
// contract defines for it ("Company"), when it gives one.
export interface Party {
  name: string;
  role: string | null;
}
