// The tree of groups and keys: its rows, keyboard, filter, focus, visible rows and menus. The rest
// of the page takes what it uses of this feature from here, never from a file inside it.

export { TreeSidebar } from "./tree-sidebar";
export type { TreeActions, TreeSidebarHandle } from "./tree-sidebar";
export { useTreeMenus } from "./use-tree-menus";
