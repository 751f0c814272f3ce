import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ContextMenuState } from "./types";

interface ContextMenuProps {
  state: ContextMenuState;
  onClose: () => void;
}

export function ContextMenu({ state, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLUListElement>(null);
  const [position, setPosition] = useState({ left: state.x, top: state.y });

  // A menu opened near the window's lower or right edge is moved up or left so all of it
  // stays visible, as native menus do.
  useLayoutEffect(() => {
    const box = menu.current?.getBoundingClientRect();
    if (!box) return;
    const left = Math.max(0, Math.min(state.x, window.innerWidth - box.width));
    const top = Math.max(0, Math.min(state.y, window.innerHeight - box.height));
    setPosition({ left, top });
  }, [state]);

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [onClose]);

  return (
    <ul
      ref={menu}
      role="menu"
      className="context-menu"
      style={position}
      onMouseDown={(event) => event.stopPropagation()}
    >
      {state.items.map((item) => (
        <li key={item.label} role="menuitem" className={item.divider ? "has-divider" : undefined}>
          <a
            href="#menu"
            className={item.danger ? "context-menu-danger" : undefined}
            onClick={(event) => {
              event.preventDefault();
              item.onClick();
              onClose();
            }}
          >
            {item.label}
          </a>
        </li>
      ))}
    </ul>
  );
}
