// Runs in node: what of each example reaches the learning prompt, for the
// documents it is given.
import { examplesText, type Coverage, type LearningDocument } from "../src/playbooks/core/examples";
import { EXAMPLES_BUDGET, exampleLengths } from "../src/playbooks/core/learning";

export type Measured = Coverage & {
  // What reading only the head of the text (the earlier way) would reach.
  headReach: number;
};

export function measure(documents: LearningDocument[]): { total: number; examples: Measured[] } {
  const examples = examplesText(documents, EXAMPLES_BUDGET);
  const heads = exampleLengths(examples.coverage.map((coverage) => coverage.chars));
  return {
    total: examples.text.length,
    examples: examples.coverage.map((coverage, index) => ({
      ...coverage,
      headReach: coverage.chars ? (heads[index] ?? 0) / coverage.chars : 1,
    })),
  };
}
