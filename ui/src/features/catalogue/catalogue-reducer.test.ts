import { describe, expect, it } from "vitest";
import { groupRef, keyRef } from "./catalogue";
import {
  catalogueReducer,
  initialCatalogue,
  type CatalogueAction,
  type CatalogueState,
} from "./catalogue-reducer";
import { sampleStore } from "../../test/fixtures";
import { groupDeletion, keyDeletion } from "./undo";

const run = (state: CatalogueState, ...actions: CatalogueAction[]) =>
  actions.reduce(catalogueReducer, state);

const loaded = (rest: Partial<CatalogueState> = {}): CatalogueState => ({
  ...initialCatalogue(sampleStore()),
  ...rest,
});

const laptop = keyRef("g1", "k1");
const deleteLaptop = (state: CatalogueState): CatalogueAction => ({
  type: "deleteKey",
  groupId: "g1",
  keyId: "k1",
  deletion: keyDeletion(state.store, "g1", "k1"),
});

describe("catalogueReducer", () => {
  // Every new value of the catalogue is saved, and ends the offer to take a deletion back.
  it.each<[string, CatalogueAction]>([
    ["a selection", { type: "select", node: laptop }],
    ["a rename field opened", { type: "startRename", node: groupRef("g2") }],
    ["a rename field cancelled", { type: "cancelRename" }],
    ["a rename that has no node", { type: "commitRename", target: null, name: "x" }],
  ])("keeps the catalogue itself through %s", (_, action) => {
    const state = loaded({ renaming: groupRef("g1") });
    expect(catalogueReducer(state, action).store).toBe(state.store);
  });

  it("keeps a deletion offered through selections and rename fields, until the next edit", () => {
    const before = loaded();
    const deleted = run(before, deleteLaptop(before));
    expect(deleted.offered).toEqual(keyDeletion(before.store, "g1", "k1"));
    const moved = run(
      deleted,
      { type: "select", node: groupRef("g2") },
      { type: "startRename", node: groupRef("g2") },
      { type: "cancelRename" },
    );
    expect(moved.offered).toBe(deleted.offered);

    const edits: CatalogueAction[] = [
      { type: "renameGroup", groupId: "g2", name: "Away" },
      { type: "addGroup", id: "g3", name: "New group" },
      {
        type: "addKey",
        groupId: "g2",
        key: { id: "k9", name: "New key", authKey: "" },
        rename: true,
      },
      { type: "updateKey", groupId: "g1", keyId: "k2", name: "Desk", authKey: "hskey" },
      { type: "commitRename", target: groupRef("g2"), name: "Away" },
      { type: "reloaded", store: sampleStore() },
    ];
    for (const edit of edits) expect(catalogueReducer(moved, edit).offered, edit.type).toBeNull();
  });

  it.each<[string, CatalogueState["selection"], CatalogueAction, CatalogueState["selection"]]>([
    [
      "the group holding the selected key",
      laptop,
      { type: "deleteGroup", groupId: "g1", deletion: null },
      null,
    ],
    [
      "the selected group",
      groupRef("g1"),
      { type: "deleteGroup", groupId: "g1", deletion: null },
      null,
    ],
    ["another group", laptop, { type: "deleteGroup", groupId: "g2", deletion: null }, laptop],
    [
      "the selected key",
      laptop,
      { type: "deleteKey", groupId: "g1", keyId: "k1", deletion: null },
      null,
    ],
    [
      "the selected key's neighbour",
      laptop,
      { type: "deleteKey", groupId: "g1", keyId: "k2", deletion: null },
      laptop,
    ],
    [
      "a key of the selected group",
      groupRef("g1"),
      { type: "deleteKey", groupId: "g1", keyId: "k1", deletion: null },
      groupRef("g1"),
    ],
  ])(
    "deleting %s leaves the selection only if it named what went",
    (_, selection, action, after) => {
      expect(catalogueReducer(loaded({ selection }), action).selection).toEqual(after);
    },
  );

  it("renames the node its field was opened for, even once another rename was asked for", () => {
    const state = loaded({ renaming: groupRef("g2") });
    const done = catalogueReducer(state, { type: "commitRename", target: laptop, name: "Desk" });
    expect(done.store.groups[0].keys.map((k) => k.name)).toEqual(["Desk", "Laptop"]);
    expect(done.store.groups[1].name).toBe("Home");
    expect(done.renaming).toBeNull();
  });

  it("puts a deleted key back at its place and selects it; one that cannot go back changes nothing", () => {
    const before = loaded({ selection: laptop });
    const deleted = run(before, deleteLaptop(before));
    const restored = run(deleted, { type: "restore", deletion: deleted.offered! });
    expect(restored.store).toEqual(before.store);
    expect(restored.selection).toEqual(laptop);
    expect(restored.offered).toBeNull();

    // The group the key came from has gone meanwhile.
    const orphan = run(deleted, {
      type: "deleteGroup",
      groupId: "g1",
      deletion: groupDeletion(deleted.store, "g1"),
    });
    const refused = run(orphan, { type: "restore", deletion: deleted.offered! });
    expect(refused.store).toBe(orphan.store);
    expect(refused.offered).toBeNull();
  });

  it("adds a pasted batch in order without moving the selection, and one Undo takes it away", () => {
    const before = loaded({ selection: laptop });
    const offer = { type: "added", groupId: "g2", groupName: "Home", keyIds: ["a", "b"] } as const;
    const pasted = run(before, {
      type: "addKeys",
      groupId: "g2",
      keys: [
        { id: "a", name: "One", authKey: "hskey-1" },
        { id: "b", name: "Two", authKey: "hskey-2" },
      ],
      offer,
    });
    expect(pasted.store.groups[1].keys.map((k) => k.name)).toEqual(["One", "Two"]);
    expect(pasted.selection).toEqual(laptop);
    expect(pasted.offered).toBe(offer);
    expect(run(pasted, { type: "restore", deletion: offer }).store).toEqual(before.store);
  });

  it("opens a new key's name for editing only when asked, and selects it either way", () => {
    const key = { id: "k9", name: "New key", authKey: "" };
    const renamed = catalogueReducer(loaded(), {
      type: "addKey",
      groupId: "g2",
      key,
      rename: true,
    });
    expect(renamed.selection).toEqual(keyRef("g2", "k9"));
    expect(renamed.renaming).toEqual(keyRef("g2", "k9"));
    const added = catalogueReducer(loaded(), { type: "addKey", groupId: "g2", key, rename: false });
    expect(added.selection).toEqual(keyRef("g2", "k9"));
    expect(added.renaming).toBeNull();
  });

  it("closes the rename field when the file is reloaded, and keeps the selection", () => {
    const state = loaded({ selection: laptop, renaming: laptop });
    const reloaded = catalogueReducer(state, { type: "reloaded", store: { groups: [] } });
    expect(reloaded).toMatchObject({ store: { groups: [] }, selection: laptop, renaming: null });
  });
});
