import { type ChangeEvent, type ClipboardEvent, useState } from "react";
import { useFieldName } from "../../components/field-name";
import { useFocusCarrier } from "../../components/live-region";

interface SecretFieldProps {
  value: string;
  onChange: (value: string) => void;
  onPaste?: (event: ClipboardEvent<HTMLInputElement>) => void;
  placeholder: string;
}

// An auth key being typed or pasted, masked as a password is: a screen reader does not echo it
// letter by letter, and a look over the shoulder does not read it. Reveal shows it for checking.
export function SecretField({ value, onChange, onPaste, placeholder }: SecretFieldProps) {
  const [shown, setShown] = useState(false);
  // Drawn anew when its word changes, as a screen reader keeps the name it first read.
  const carryFocus = useFocusCarrier<HTMLButtonElement>();
  const [named, name, drawing] = useFieldName(placeholder);
  return (
    <span className="secret-field">
      {name}
      {/* Drawn anew as it is shown or masked: Orca 43 takes a field its last caret was in, the
          key typed, as already read when the focus comes back to it, and would not name it. */}
      <input
        key={`${shown ? "shown" : "masked"} ${drawing}`}
        type={shown ? "text" : "password"}
        placeholder={placeholder}
        {...named}
        spellCheck={false}
        autoComplete="off"
        value={value}
        onChange={(event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value)}
        onPaste={onPaste}
      />
      <button
        key={shown ? "hide" : "reveal"}
        type="button"
        ref={carryFocus}
        onClick={() => setShown(!shown)}
      >
        {shown ? "Hide" : "Reveal"}
      </button>
    </span>
  );
}
