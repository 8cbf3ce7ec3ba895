// Cutting text to a length without cutting a character in two: a cut between
// the halves of a surrogate pair (an emoji, many CJK names) leaves lone halves
// that every encoder turns into U+FFFD.

// The first `count` code points of the text.
export function firstCodePoints(text: string, count: number): string {
  let end = 0;
  for (let taken = 0; taken < count && end < text.length; taken += 1) {
    end += (text.codePointAt(end) ?? 0) > 0xffff ? 2 : 1;
  }
  return text.slice(0, end);
}

// How many octets the code point takes in UTF-8; a lone surrogate counts as
// the replacement character it is written as.
export function utf8Length(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}
