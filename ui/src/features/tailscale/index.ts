// The tool: the status poll, joins and the leave, and which key the machine joined with. The rest
// of the page takes what it uses of this feature from here, never from a file inside it.

export {
  JOINED_AS_STORAGE_KEY,
  JOINED_KEY_STORAGE_KEY,
  joinOf,
  lastJoinedText,
  markedKey,
} from "./joined-key";
export {
  canDisconnect,
  isTrouble,
  stateInWords,
  statusClass,
  statusLabel,
  statusTooltip,
} from "./status";
export { useJoinedKey } from "./use-joined-key";
export { useJoins } from "./use-joins";
export { useLeave } from "./use-leave";
export { STATUS_POLL_MS, useStatusPoll } from "./use-status-poll";
