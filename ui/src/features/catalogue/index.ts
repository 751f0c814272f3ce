// The catalogue: its records and operations, its reducer, its load and save, and the group and key
// panes. The rest of the page takes what it uses of this feature from here, never from a file
// inside it.

export { findGroup, findKey, groupRef, keyRef, sameNode } from "./catalogue";
export { GroupDetail } from "./group-detail";
export { KeyDetail } from "./key-detail";
export { useCatalogueLoad, useCatalogueSave } from "./use-catalogue-sync";
export { useCatalogue } from "./use-catalogue";
export type { CatalogueOperations } from "./use-catalogue";
