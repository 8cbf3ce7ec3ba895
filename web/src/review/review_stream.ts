// A review shown while it is still being written: a one-call review as far
// as its complete lines go, a review in parts as each part comes back. A
// line still arriving is never read, so nothing shows half-parsed; the
// whole answer is read again, as it always was, once it is all in.
import { ReviewReader, type ParsedReview } from "./review_parser";

// One streamed answer, read a complete line at a time. Each piece is looked
// at once: the unfinished line is only added to, never searched again.
export class StreamedReview {
  private readonly reader = new ReviewReader();
  private partial = "";

  // Whether the piece finished at least one line (the view may have changed).
  add(piece: string): boolean {
    let from = 0;
    let newline = piece.indexOf("\n");
    if (newline < 0) {
      this.partial += piece;
      return false;
    }
    while (newline >= 0) {
      this.reader.line(this.partial + piece.slice(from, newline));
      this.partial = "";
      from = newline + 1;
      newline = piece.indexOf("\n", from);
    }
    this.partial = piece.slice(from);
    return true;
  }

  view(): ParsedReview {
    return this.reader.view();
  }

  // The answer is all in: its last line is whole too.
  end(): ParsedReview | null {
    this.reader.line(this.partial);
    this.partial = "";
    return this.reader.result();
  }
}

export interface LiveView {
  review: ParsedReview;
  // For a review in parts: how many parts there are and how many are back.
  parts: number;
  landed: number;
}

// Findings are shown only once a part's answer is whole; until then its
// part shows nothing. A review in one call shows its lines as they come.
export class LiveReview {
  private stream: StreamedReview | null = null;
  private readonly landedParts = new Map<number, ParsedReview>();
  private total = 1;

  // A piece of a one-call review; whether the view may have changed.
  add(piece: string): boolean {
    this.stream ??= new StreamedReview();
    return this.stream.add(piece);
  }

  // A part of a review in `total` parts, whole.
  landed(index: number, total: number, text: string): void {
    this.total = total;
    const reader = new StreamedReview();
    reader.add(text);
    this.landedParts.set(index, reader.end() ?? reader.view());
  }

  view(): LiveView {
    if (this.total <= 1) {
      const review = this.stream?.view() ?? { intro: "", issues: [], playbook: [], questions: [], rest: "" };
      return { review, parts: 1, landed: 0 };
    }
    // Parts in document order, whatever order they came back in; each part's
    // own remarks wait for the combined review.
    const review: ParsedReview = { intro: "", issues: [], playbook: [], questions: [], rest: "" };
    for (const index of [...this.landedParts.keys()].sort((a, b) => a - b)) {
      const part = this.landedParts.get(index) as ParsedReview;
      review.issues.push(...part.issues);
      review.playbook.push(...part.playbook);
      review.questions.push(...part.questions);
    }
    return { review, parts: this.total, landed: this.landedParts.size };
  }

  // How many findings the screen has been shown.
  findings(): number {
    const { review } = this.view();
    return review.issues.length + review.playbook.length;
  }
}
