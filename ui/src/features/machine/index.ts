// The “This machine” pane. The rest of the page takes what it uses of this feature from here, never
// from a file inside it.

export { MachineDetail } from "./machine-detail";
