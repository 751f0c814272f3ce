import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useLatest } from "../hooks/use-latest";
import type { ContextMenuState, MenuItem } from "../types";

interface ContextMenuProps {
  state: ContextMenuState;
  onClose: () => void;
  // Escape or Tab in the menu: the focus goes back where the menu came from.
  onReturnFocus?: () => void;
}

export function ContextMenu({ state, onClose, onReturnFocus }: ContextMenuProps) {
  const menu = useRef<HTMLUListElement>(null);
  const [position, setPosition] = useState({ left: state.x, top: state.y });
  // Set by the first key used in the menu: from then on the focused item is highlighted even
  // where the web view would not draw a keyboard focus (a menu opened with the mouse).
  const [keyboard, setKeyboard] = useState(false);

  // A menu opened near the window's lower or right edge is moved up or left so all of it
  // stays visible, as native menus do.
  useLayoutEffect(() => {
    const box = menu.current?.getBoundingClientRect();
    if (!box) return;
    const left = Math.max(0, Math.min(state.x, window.innerWidth - box.width));
    const top = Math.max(0, Math.min(state.y, window.innerHeight - box.height));
    setPosition({ left, top });
  }, [state]);

  // Every menu, however it was opened, takes the focus on its first item.
  useEffect(() => {
    setKeyboard(false);
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [state]);

  const dismiss = () => {
    // Focus that went elsewhere meanwhile stays there.
    const active = document.activeElement;
    const refocus = !active || active === document.body || !!menu.current?.contains(active);
    onClose();
    if (refocus) onReturnFocus?.();
  };
  const latestDismiss = useLatest(dismiss);

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") latestDismiss.current();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [onClose, latestDismiss]);

  const activate = (item: MenuItem) => {
    item.onClick();
    onClose();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const focus = (index: number) => items[(index + items.length) % items.length]?.focus();
    switch (event.key) {
      case "ArrowDown":
        focus(at + 1);
        break;
      case "ArrowUp":
        focus(at < 0 ? -1 : at - 1);
        break;
      case "Home":
        focus(0);
        break;
      case "End":
        focus(-1);
        break;
      case "Enter":
      case " ":
        if (at >= 0) activate(state.items[at]);
        break;
      case "Tab":
        dismiss();
        break;
      default:
        return;
    }
    event.preventDefault();
    setKeyboard(true);
  };

  return (
    <ul
      ref={menu}
      role="menu"
      className={keyboard ? "context-menu context-menu-keyboard" : "context-menu"}
      style={position}
      onMouseDown={(event) => event.stopPropagation()}
      onKeyDown={onKeyDown}
      // A menu lasts only while it has the focus: one that another control took (Ctrl+F, a
      // restored node) would stay behind with items for a tree that has moved on.
      onBlur={(event) => {
        const to = event.relatedTarget as Node | null;
        if (to && !menu.current?.contains(to)) onClose();
      }}
    >
      {state.items.map((item) => (
        <li
          key={item.label}
          role="menuitem"
          // WebKitGTK names a menu item only from its own label, not from the link inside.
          aria-label={item.label}
          tabIndex={-1}
          className={item.divider ? "has-divider" : undefined}
        >
          <a
            href="#menu"
            tabIndex={-1}
            className={item.danger ? "context-menu-danger" : undefined}
            onClick={(event) => {
              event.preventDefault();
              activate(item);
            }}
          >
            {item.label}
          </a>
        </li>
      ))}
    </ul>
  );
}
