import { useRef, useState, type KeyboardEvent, type RefObject } from "react";
import type { GalleryTag } from "../bridge";
import { Button } from "../ui";
import type { TagSaveResult } from "./galleryStore";
import { TAG_INPUT_MAX } from "./model";

export interface TagCreateFormProps {
  placeholder: string;
  busy: boolean;
  onCreate: (name: string) => Promise<TagSaveResult>;
  onCreated?: (tag: GalleryTag) => void;
  autoFocus?: boolean;
  /** Escape in the field (the picker closes its form with it). */
  onEscape?: () => void;
  inputRef?: RefObject<HTMLInputElement | null>;
}

export function TagCreateForm({ placeholder, busy, onCreate, onCreated, autoFocus, onEscape, inputRef }: TagCreateFormProps) {
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const ownRef = useRef<HTMLInputElement>(null);

  const submit = async () => {
    if (submitting) return;
    setSubmitting(true);
    try {
      const result = await onCreate(name);
      if (result.ok) {
        setName("");
        setError(null);
        onCreated?.(result.tag);
      } else {
        setError(result.error);
      }
    } finally {
      setSubmitting(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape" && onEscape) {
      e.preventDefault();
      e.stopPropagation();
      onEscape();
    }
  };

  return (
    <form
      className="flex flex-col gap-1"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div className="flex gap-2">
        <input
          ref={inputRef ?? ownRef}
          aria-label="Nome da nova tag"
          placeholder={placeholder}
          maxLength={TAG_INPUT_MAX}
          value={name}
          autoFocus={autoFocus}
          onKeyDown={onKeyDown}
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
          className="min-w-0 flex-1 rounded border border-[hsl(var(--border))] bg-transparent px-2 py-1 text-sm"
        />
        <Button type="submit" variant="primary" disabled={busy || submitting}>
          Criar
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-xs text-[hsl(var(--destructive))]">
          {error}
        </p>
      )}
    </form>
  );
}
