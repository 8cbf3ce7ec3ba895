// What a run has reserved and spent, and whether a budget lets the next call
// go ahead.
import { SAFETY_RESERVE } from "./catalogue";

export class CostMeter {
  private heldTotal = 0;
  private spentTotal = 0;

  get held(): number {
    return this.heldTotal;
  }
  get spent(): number {
    return this.spentTotal;
  }
  get committedPlusHeld(): number {
    return this.spentTotal + this.heldTotal;
  }

  hold(amount: number): void {
    if (amount > 0) this.heldTotal += amount;
  }
  release(amount: number): void {
    this.heldTotal = Math.max(0, this.heldTotal - Math.max(0, amount));
  }
  commit(amount: number): void {
    if (amount > 0) this.spentTotal += amount;
  }
}

export type BudgetTone = "none" | "red" | "amber" | "green";

export interface BudgetVerdict {
  allowed: boolean;
  reason: string;
  tone: BudgetTone;
}

export function budgetTone(limit: number | null, remaining: number): BudgetTone {
  if (limit === null || limit <= 0) return "none";
  if (remaining <= SAFETY_RESERVE) return "red";
  if (remaining <= 0.2 * limit) return "amber";
  return "green";
}

export function checkBudget(limit: number | null, spentOrHeld: number, estimate: number): BudgetVerdict {
  if (limit === null || limit <= 0) return { allowed: true, reason: "No spending limit set.", tone: "none" };
  if (Math.round((limit - spentOrHeld - estimate) * 100) / 100 < SAFETY_RESERVE) {
    return {
      allowed: false,
      reason: "This would take you below your safety reserve. Add to your budget to keep going — your work is saved.",
      tone: "red",
    };
  }
  return { allowed: true, reason: "", tone: budgetTone(limit, limit - spentOrHeld) };
}
