// The ask flow and the changes screen report work on a file that came from
// the connected folder; anything else is not the folder's business.
import type { Attachment } from "../../document/attachment";
import { pathHash } from "./path_hash";
import { markWorkedOn, type ProjectAction } from "./snapshot";

export function markProjectFileWorkedOn(
  attachment: Attachment | null,
  action: ProjectAction,
  docTypeId: string | null,
  kept: boolean,
): void {
  if (!attachment?.projectRoot || attachment.projectRelPath === undefined) return;
  markWorkedOn(
    {
      rootHash: pathHash(attachment.projectRoot),
      pathHash: pathHash(attachment.projectRelPath),
      contentHash: attachment.projectHash ?? "",
      action,
      docTypeId,
    },
    kept,
  );
}
