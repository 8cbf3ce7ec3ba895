// A party to a document: who the user can act for.
export interface Party {
  name: string;
  role?: string;
}
