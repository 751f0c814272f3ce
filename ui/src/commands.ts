// The native commands, typed. The only module that knows their names or talks to the bridge.
import { invokeCommand } from "./bridge";
import { distinctIds, fileRecords, NO_FILE_IDS, type FileIds } from "./file-records";
import FAILURE_TEXTS from "./failure-codes.json";
import type { AppStore, TailscaleStatus } from "./types";

// The failures the page acts on come with a code beside their text, and the page tells them
// apart by the code alone. The native side names them in one table, and failure-codes.json,
// which a native test holds equal to that table, gives each one's text as the native side
// words it.
export type FailureCode = keyof typeof FAILURE_TEXTS;

// The code of a command's failure, or null for one that has none. Such a failure still reads as
// its text: String(reason) is what it says.
export function failureCode(reason: unknown): FailureCode | null {
  if (typeof reason !== "object" || reason === null || !("code" in reason)) return null;
  const { code } = reason;
  return typeof code === "string" && Object.hasOwn(FAILURE_TEXTS, code)
    ? (code as FailureCode)
    : null;
}

// The page's own ids for records whose id the file repeats, from the latest load; the file
// gets its own back with every save.
let fileIds: FileIds = NO_FILE_IDS;

// Every load is numbered, and the page's catalogue is from the latest one that answered: a
// save carries the number of the reading its catalogue was made from, and the native side
// refuses one made from an older reading than its latest, so a save still on its way when a
// Reload's answer arrives cannot write the old catalogue over the file the page now shows.
let loadsAsked = 0;
let reading = 0;

export const loadStore = () => {
  const generation = ++loadsAsked;
  return invokeCommand<AppStore>("load_store", { generation }).then((loaded) => {
    const page = distinctIds(loaded);
    fileIds = page.ids;
    reading = generation;
    return page.store;
  });
};

// The reading the page's catalogue comes from, for the saves made of it.
export const storeReading = () => reading;

// A save replaces store.json only while it holds what this window last read or wrote; one
// that another program changed meanwhile fails with "store_changed_outside", and only
// `overwrite` writes over it. One made from a reading older than the native side's latest fails
// with "store_superseded".
//
// Resolves with null, or with what the user should hear of a save that worked all the same (the
// other program's version kept beside the file, a folder that could not be flushed).
export const saveStore = (
  store: AppStore,
  { overwrite = false, generation = reading }: { overwrite?: boolean; generation?: number } = {},
) =>
  invokeCommand<string | null>("save_store", {
    store: fileRecords(store, fileIds),
    generation,
    ...(overwrite ? { overwrite: true } : {}),
  }).then((note) => (typeof note === "string" ? note : null));

// The tool makes one join at a time: while one is under way, another is refused with these
// words, by the page before it asks and by the native side ("join_under_way") if it is asked
// all the same.
export const JOIN_UNDER_WAY = FAILURE_TEXTS.join_under_way;

// Resolves with the tool's outcome as text.
export const connectKey = (authKey: string) =>
  invokeCommand<string>("connect_key", { authKey }).then(String);

export const disconnect = () => invokeCommand<string>("disconnect").then(String);

// The page always asks who the machine is as well: the joined marker and "This machine" need it.
export const tailscaleStatus = () =>
  invokeCommand<TailscaleStatus>("tailscale_status", { identity: true });

// Stops every join under way; each then rejects with "Join cancelled.". Resolves with whether
// there was one.
export const cancelJoin = () => invokeCommand<boolean>("cancel_join").then(Boolean);

// Words for a screen reader while the focus is elsewhere, which the window speaks as a
// notification of its own (live regions are left unspoken by some readers). Nothing to report
// when it fails: the words are on the page as well.
export const announce = (text: string) =>
  invokeCommand<null>("announce", { text }).then(
    () => {},
    () => {},
  );

// Tells the window that the titled element under the pointer has gone or changed its title,
// so the tooltip the web view drew for it goes too (WebKitGTK changes its tooltip only when
// the pointer moves). Nothing to report when it fails.
export const tooltipGone = () =>
  void invokeCommand<null>("tooltip_gone").then(
    () => {},
    () => {},
  );

// Asks the window to clear the clipboard if it still holds `text`, read back as any other
// program reads it; resolves whether the window took it on (both windows do; without one the
// page reads the clipboard back itself where it may).
export const clearClipboardIfHolds = (text: string) =>
  invokeCommand<boolean>("clear_clipboard_if_holds", { text }).then(
    (taken) => taken === true,
    () => false,
  );
