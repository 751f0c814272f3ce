import {
  type ClipboardEvent,
  type FormEvent,
  type KeyboardEvent,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { announce } from "../../components/announce";
import { COPY_KEY_TITLE, copyAuthKey } from "../../components/clipboard";
import { NamedTextField } from "../../components/field-name";
import { LiveRegion, messageReactKey, useFocusCarrier } from "../../components/live-region";
import { Fieldset } from "../../components/settled-fieldset";
import { useCopyButton } from "../../components/use-copy-button";
import type { HeadscaleKey, Notice } from "../../types";
import { maskAuthKey } from "./catalogue";
import { authKeysInPastedLines, authKeysInText, ONE_KEY_HERE } from "./pasted-auth-keys";
import { SecretField } from "./secret-field";

interface KeyDetailProps {
  keyItem: HeadscaleKey;
  onSave: (name: string, authKey: string) => void;
  onDelete: () => void;
  // A join with this key is under way; the page keeps it, so it outlives the pane.
  connecting?: boolean;
  // The outcome of the last join from this pane.
  result?: Notice | null;
  onConnect?: () => void;
  onCancelJoin?: () => void;
  // This machine is on the network with this key.
  joined?: boolean;
  // Whom this machine last joined as with this key, and when.
  lastJoined?: string | null;
}

export { COPIED_MS } from "../../components/use-copy-button";

export function KeyDetail({
  keyItem,
  onSave,
  onDelete,
  connecting = false,
  result = null,
  onConnect,
  onCancelJoin,
  joined = false,
  lastJoined = null,
}: KeyDetailProps) {
  const [revealed, setRevealed] = useState(false);
  const [editing, setEditing] = useState(false);
  const [editName, setEditName] = useState(keyItem.name);
  const [editAuthKey, setEditAuthKey] = useState(keyItem.authKey);
  const [copied, copyValue] = useCopyButton(copyAuthKey);
  // A paste of several keys into this one key's field is refused, with the way to add them.
  const [pasteRefused, setPasteRefused] = useState(0);
  const heading = useId();
  const resultLine = useId();

  const editButton = useRef<HTMLButtonElement>(null);
  const connectButton = useRef<HTMLButtonElement>(null);
  // A screen reader keeps the name it first read: each button whose words change is drawn
  // anew with them (its key), and the focus moves along.
  const carryEditFocus = useFocusCarrier(editButton);
  const carryConnectFocus = useFocusCarrier(connectButton);
  const carryRevealFocus = useFocusCarrier<HTMLButtonElement>();
  const carryCopyFocus = useFocusCarrier<HTMLButtonElement>();
  // Connect pressed from the keyboard gives way to "Connecting…", which cannot hold the focus:
  // the focus goes to Cancel, the one thing left to do, where Escape ends the join.
  const cancelButton = useRef<HTMLButtonElement>(null);
  const focusCancel = useRef(false);
  const connect = () => {
    focusCancel.current = document.activeElement === connectButton.current;
    onConnect?.();
  };
  useLayoutEffect(() => {
    if (connecting && focusCancel.current) cancelButton.current?.focus();
    focusCancel.current = false;
  }, [connecting]);
  // When a join ends, the Connect button takes back a focus that its being disabled, or the
  // Cancel button's going, left on nothing.
  const wasConnecting = useRef(connecting);
  useEffect(() => {
    const ended = wasConnecting.current && !connecting;
    wasConnecting.current = connecting;
    if (ended && (document.activeElement === document.body || !document.activeElement)) {
      connectButton.current?.focus();
    }
  }, [connecting]);
  // An outcome that comes while the focus is elsewhere (the user moved on during a long
  // join) is said where it is; on Connect it is Connect's description.
  useEffect(() => {
    if (result && document.activeElement !== connectButton.current) announce(result.message);
  }, [result]);
  const copy = () => copyValue(keyItem.authKey);

  const pasteAuthKey = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData.getData("text/plain");
    if (!authKeysInPastedLines(text) && !authKeysInText(text)) return;
    event.preventDefault();
    setPasteRefused((n) => n + 1);
  };

  const toggleEdit = () => {
    setPasteRefused(0);
    setEditName(keyItem.name);
    setEditAuthKey(keyItem.authKey);
    setEditing(!editing);
  };
  // Edit is mostly a new name: the form opens with its name field in hand.
  const editNameField = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (editing) editNameField.current?.focus();
  }, [editing]);

  const submitEdit = (event: FormEvent) => {
    event.preventDefault();
    const name = editName.trim();
    const authKey = editAuthKey.trim();
    if (!name || !authKey) return;
    onSave(name, authKey);
    setEditing(false);
    editButton.current?.focus();
  };

  // Escape in the form is "Cancel edit".
  const cancelOnEscape = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    toggleEdit();
    editButton.current?.focus();
  };

  // Escape on the Cancel button is the button itself.
  const cancelOnEscapeKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    onCancelJoin?.();
  };

  return (
    // Named by its heading, so a screen reader entering the pane says whose buttons follow;
    // drawn anew when the key's name changes, as a screen reader keeps the name it first read.
    <div key={keyItem.name} className="detail-content" role="region" aria-labelledby={heading}>
      <h2 id={heading}>{keyItem.name}</h2>
      {joined && <p className="detail-subtle key-joined">This machine joined with this key.</p>}
      {lastJoined && <p className="detail-subtle key-last-joined">{lastJoined}</p>}
      <div className="detail-actions">
        <button
          key={editing ? "cancel-edit" : "edit"}
          type="button"
          ref={carryEditFocus}
          onClick={toggleEdit}
        >
          {editing ? "Cancel edit" : "Edit"}
        </button>
      </div>
      {editing ? (
        <Fieldset>
          <legend>Edit key</legend>
          <form className="edit-key-form" onSubmit={submitEdit} onKeyDown={cancelOnEscape}>
            <NamedTextField
              name="Key name"
              ref={editNameField}
              value={editName}
              onChange={setEditName}
            />
            <SecretField
              value={editAuthKey}
              onChange={(text) => {
                setEditAuthKey(text);
                setPasteRefused(0);
              }}
              onPaste={pasteAuthKey}
              placeholder="Auth key"
            />
            <LiveRegion>
              {pasteRefused > 0 && (
                <p key={pasteRefused} className="detail-subtle paste-refused">
                  {ONE_KEY_HERE}
                </p>
              )}
            </LiveRegion>
            <button type="submit">Save</button>
          </form>
        </Fieldset>
      ) : (
        <>
          <div className="key-value-row">
            <KeyValue authKey={keyItem.authKey} revealed={revealed} />
            <button
              key={revealed ? "hide" : "reveal"}
              type="button"
              ref={carryRevealFocus}
              onClick={() => setRevealed(!revealed)}
            >
              {revealed ? "Hide" : "Reveal"}
            </button>
            <button
              key={copied ? "copied" : "copy"}
              type="button"
              ref={carryCopyFocus}
              title={COPY_KEY_TITLE}
              onClick={copy}
            >
              {copied ? "Copied" : "Copy"}
            </button>
          </div>
          {keyItem.authKey === "" && (
            <p className="detail-subtle key-no-auth">No auth key yet. Edit it to paste one.</p>
          )}
          <div className="detail-actions">
            {/* Described by the last join's outcome, and drawn anew with each one, so the focus
                coming back to it says how the join went. */}
            <button
              key={connecting ? "connecting" : `connect-${result ? messageReactKey(result) : ""}`}
              type="button"
              ref={carryConnectFocus}
              className="connect-button"
              disabled={connecting}
              aria-describedby={result && !connecting ? resultLine : undefined}
              onClick={connect}
            >
              {connecting ? "Connecting…" : "Connect"}
            </button>
            {connecting && (
              <button
                type="button"
                ref={cancelButton}
                className="cancel-join-button"
                aria-label={`Cancel joining with \u201c${keyItem.name}\u201d`}
                title="Stop this join (Escape)"
                onClick={onCancelJoin}
                onKeyDown={cancelOnEscapeKey}
              >
                Cancel
              </button>
            )}
            <button type="button" onClick={onDelete}>
              Delete
            </button>
          </div>
        </>
      )}
      <LiveRegion>
        {result?.ok && <ResultLine key={messageReactKey(result)} id={resultLine} result={result} />}
      </LiveRegion>
      <LiveRegion assertive>
        {result && !result.ok && (
          <ResultLine key={messageReactKey(result)} id={resultLine} result={result} />
        )}
      </LiveRegion>
    </div>
  );
}

function ResultLine({ id, result }: { id: string; result: Notice }) {
  return (
    <div id={id} className={`key-status ${result.ok ? "key-status-ok" : "key-status-error"}`}>
      {result.message}
    </div>
  );
}

// The auth key as a read-only field: a screen reader reaches it by Tab and hears what it is and
// whether it is shortened. Shortening changes its name, so it is then drawn anew.
function KeyValue({ authKey, revealed }: { authKey: string; revealed: boolean }) {
  const shown = revealed ? authKey : maskAuthKey(authKey);
  const label = shown === authKey ? "Auth key" : "Auth key, shortened";
  return (
    <div
      key={label}
      className="key-value"
      role="textbox"
      aria-readonly="true"
      aria-label={label}
      tabIndex={0}
    >
      {shown}
    </div>
  );
}
