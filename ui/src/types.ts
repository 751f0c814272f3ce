// Records shared by the page. The catalogue is treated as an immutable value throughout.

export interface HeadscaleKey {
  readonly id: string;
  readonly name: string;
  readonly authKey: string;
}

export interface KeyGroup {
  readonly id: string;
  readonly name: string;
  readonly keys: readonly HeadscaleKey[];
}

export interface AppStore {
  readonly groups: readonly KeyGroup[];
}

export type NodeRef =
  | { readonly type: "group"; readonly groupId: string }
  | { readonly type: "key"; readonly groupId: string; readonly keyId: string };

export interface Notice {
  readonly ok: boolean;
  readonly message: string;
}

export interface TailscaleStatus {
  readonly state: string;
  readonly tailnet: string | null;
  readonly dnsName: string | null;
  readonly ips: readonly string[];
  readonly error: string | null;
  // Who the machine is: its user's login name, its host name and its node's id, null when the
  // tool does not tell (and absent from a record made by the page itself).
  readonly user?: string | null;
  readonly hostName?: string | null;
  readonly nodeId?: string | null;
}

export interface MenuItem {
  readonly label: string;
  readonly onClick: () => void;
  readonly divider?: boolean;
  readonly danger?: boolean;
}

export interface ContextMenuState {
  readonly x: number;
  readonly y: number;
  readonly items: readonly MenuItem[];
  // The tree node the menu belongs to, where Escape returns the focus; none for the tree's
  // empty area.
  readonly node?: NodeRef | null;
}

// What opens a menu: a right-click, or a key press standing in for one at the node.
export interface MenuOpenEvent {
  readonly clientX: number;
  readonly clientY: number;
  preventDefault(): void;
}

export type Theme = "dark" | "light";
