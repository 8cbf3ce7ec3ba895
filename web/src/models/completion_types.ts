// What passes between the counsel, the meter and the transports.
import type { ModelRecord } from "./catalogue";
import type { CostMeter } from "./cost_meter";
import type { Usage } from "./costs";

export interface ToolCall {
  id: string;
  name: string;
  arguments: string;
}

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
  tool_calls?: ToolCall[];
}

export interface RequestBody {
  model: string;
  messages: ChatMessage[];
  max_tokens: number;
  tools?: unknown[];
  tool_choice?: "auto";
  affinity_id?: string;
}

export type CompletionEvent =
  | { type: "endpoint"; url: string }
  | { type: "delta"; text: string }
  | { type: "routed_model"; id: string }
  | { type: "tool_call"; id: string; name: string; arguments: string }
  | { type: "finish"; reason: string }
  | { type: "usage"; usage: Usage }
  | { type: "done" }
  | { type: "error"; message: string };

export type EventCallback = (event: CompletionEvent) => void;

export interface UsageRecord {
  matter: string | null;
  model: string;
  request_id: null;
  input_units: number;
  output_units: number;
  model_cost: number;
  service_fee: number;
  total_cost: number;
  // The receipt's own flags: units counted rather than reported, and a model
  // without a confirmed rate (its costs above are then 0, not free).
  estimated: boolean;
  rate_unconfirmed: boolean;
}

export interface StepRecord {
  action: string;
  model: string;
  description: string;
}

export interface CompletionContext {
  model: ModelRecord;
  matter: string | null;
  complete(body: RequestBody, onEvent: EventCallback): Promise<Usage>;
  meter: CostMeter;
  budgetSpent: number;
  budgetLimit: number | null;
  recordUsage(record: UsageRecord): Promise<void>;
  recordStep?: (record: StepRecord) => Promise<void>;
  maxTokens?: number;
  affinityId?: string;
  onEvent?: EventCallback;
  onBlocked?: (reason: string) => void;
}
