import {
  type ClipboardEvent,
  type FormEvent,
  type KeyboardEvent,
  useId,
  useRef,
  useState,
} from "react";
import { NamedTextField } from "../../components/field-name";
import { useFocusCarrier } from "../../components/live-region";
import { Fieldset } from "../../components/settled-fieldset";
import type { KeyGroup } from "../../types";
import {
  addKeysLabel,
  authKeysInPastedLines,
  authKeysInText,
  batchNames,
} from "./pasted-auth-keys";
import { SecretField } from "./secret-field";

interface GroupDetailProps {
  group: KeyGroup;
  onAddKey: (name: string, authKey: string) => void;
  // Several keys pasted at once, each with its name, in paste order.
  onAddKeys?: (entries: { name: string; authKey: string }[]) => void;
  onRename: (name: string) => void;
  onSelectKey: (keyId: string) => void;
}

// Headscale's pre-auth keys start with this prefix.
const AUTH_KEY_PLACEHOLDER = "Auth key (hskey-auth-...)";

export function keyCountLegend(count: number): string {
  return `${count} ${count === 1 ? "key" : "keys"}`;
}

export function GroupDetail({
  group,
  onAddKey,
  onAddKeys,
  onRename,
  onSelectKey,
}: GroupDetailProps) {
  const [newKeyName, setNewKeyName] = useState("");
  const [newAuthKey, setNewAuthKey] = useState("");
  // The lines of a paste of several keys, which the field shows joined by blanks; typing in
  // the field drops them, and its words decide again.
  const [pastedLines, setPastedLines] = useState<string[] | null>(null);
  const batch = onAddKeys ? (pastedLines ?? authKeysInText(newAuthKey)) : null;
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameText, setRenameText] = useState(group.name);
  const renameButton = useRef<HTMLButtonElement>(null);
  const carryRenameFocus = useFocusCarrier(renameButton);
  // The pane is named by its heading, so a screen reader entering it says which group it is.
  const heading = useId();

  const toggleRename = () => {
    setRenameText(group.name);
    setRenameOpen(!renameOpen);
  };

  const submitRename = (event: FormEvent) => {
    event.preventDefault();
    const name = renameText.trim();
    if (!name) return;
    onRename(name);
    setRenameOpen(false);
    renameButton.current?.focus();
  };

  // Escape in the form is "Cancel edit".
  const cancelOnEscape = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    toggleRename();
    renameButton.current?.focus();
  };

  const pasteAuthKey = (event: ClipboardEvent<HTMLInputElement>) => {
    const lines = authKeysInPastedLines(event.clipboardData.getData("text/plain"));
    if (!lines) return;
    event.preventDefault();
    const field = event.currentTarget;
    const before = field.value.slice(0, field.selectionStart ?? field.value.length);
    const after = field.value.slice(field.selectionEnd ?? field.value.length);
    setNewAuthKey(before + lines.join(" ") + after);
    setPastedLines(before.trim() || after.trim() ? null : lines);
  };

  const submitAddKey = (event: FormEvent) => {
    event.preventDefault();
    if (batch && onAddKeys) {
      const names = batchNames(newKeyName, batch.length);
      onAddKeys(batch.map((authKey, i) => ({ name: names[i], authKey })));
      setNewKeyName("");
      setNewAuthKey("");
      setPastedLines(null);
      return;
    }
    const name = newKeyName.trim();
    const authKey = newAuthKey.trim();
    if (!name || !authKey) return;
    onAddKey(name, authKey);
    setNewKeyName("");
    setNewAuthKey("");
  };

  return (
    // A screen reader keeps the names it first read, so what is named by words that change is
    // drawn anew with them (the pane by the group's name, the legend by the count, a link by
    // its key's name), and the focus moves along.
    <div key={group.name} className="detail-content" role="region" aria-labelledby={heading}>
      <h2 id={heading}>{group.name}</h2>
      <div className="detail-actions">
        <button
          key={renameOpen ? "cancel-edit" : "rename"}
          type="button"
          ref={carryRenameFocus}
          onClick={toggleRename}
        >
          {renameOpen ? "Cancel edit" : "Rename"}
        </button>
      </div>
      {renameOpen && (
        <Fieldset>
          <legend>Rename group</legend>
          <form className="edit-key-form" onSubmit={submitRename} onKeyDown={cancelOnEscape}>
            <NamedTextField name="Group name" value={renameText} onChange={setRenameText} />
            <button type="submit">Save</button>
          </form>
        </Fieldset>
      )}
      <Fieldset key={group.keys.length}>
        <legend>{keyCountLegend(group.keys.length)}</legend>
        {group.keys.length === 0 ? (
          <p className="detail-subtle">No keys in this group yet.</p>
        ) : (
          <ul className="group-key-list">
            {group.keys.map((key) => (
              <li key={`${key.id}\n${key.name}`}>
                <a
                  href="#"
                  onClick={(event) => {
                    event.preventDefault();
                    onSelectKey(key.id);
                  }}
                >
                  {key.name}
                </a>
              </li>
            ))}
          </ul>
        )}
      </Fieldset>
      <Fieldset>
        <legend>Add key</legend>
        <form className="add-key-form" onSubmit={submitAddKey}>
          <NamedTextField name="Key name" value={newKeyName} onChange={setNewKeyName} />
          <SecretField
            value={newAuthKey}
            onChange={(text) => {
              setNewAuthKey(text);
              setPastedLines(null);
            }}
            onPaste={pasteAuthKey}
            placeholder={AUTH_KEY_PLACEHOLDER}
          />
          {/* Drawn anew when its words change: a screen reader keeps the name it first read. */}
          <button key={addKeysLabel(batch?.length ?? 1)} type="submit">
            {addKeysLabel(batch?.length ?? 1)}
          </button>
        </form>
      </Fieldset>
    </div>
  );
}
