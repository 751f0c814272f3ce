import { describe, expect, it } from "vitest";
import { deleteGroup, deleteKey } from "./catalogue";
import { sampleStore } from "../../test/fixtures";
import { deletionMessage, groupDeletion, keyDeletion, undoDeletion } from "./undo";

describe("undoDeletion", () => {
  it("puts a group and a key back where they stood", () => {
    const store = sampleStore();
    const group = groupDeletion(store, "g1")!;
    expect(undoDeletion(deleteGroup(store, "g1"), group)).toEqual({
      store,
      restored: { type: "group", groupId: "g1" },
    });
    const key = keyDeletion(store, "g1", "k1")!;
    expect(undoDeletion(deleteKey(store, "g1", "k1"), key)).toEqual({
      store,
      restored: { type: "key", groupId: "g1", keyId: "k1" },
    });
  });

  it("puts an item last when its list has become shorter since", () => {
    const store = sampleStore();
    const home = groupDeletion(store, "g2")!;
    const shorter = deleteGroup(deleteGroup(store, "g2"), "g1");
    expect(undoDeletion(shorter, home)!.store.groups.map((g) => g.id)).toEqual(["g2"]);
  });

  it("refuses what is already back or has lost its group", () => {
    const store = sampleStore();
    expect(undoDeletion(store, groupDeletion(store, "g1")!)).toBeNull();
    const key = keyDeletion(store, "g1", "k2")!;
    expect(undoDeletion(store, key)).toBeNull();
    expect(undoDeletion(deleteGroup(store, "g1"), key)).toBeNull();
    // A batch whose keys have all gone already, or whose group has.
    const batch = {
      type: "added",
      groupId: "g1",
      groupName: "Office",
      keyIds: ["k1", "k2"],
    } as const;
    expect(undoDeletion(deleteKey(deleteKey(store, "g1", "k1"), "g1", "k2"), batch)).toBeNull();
    expect(undoDeletion(deleteGroup(store, "g1"), batch)).toBeNull();
    // Keys added to the group since stay.
    expect(undoDeletion(store, { ...batch, keyIds: ["k2"] })!.store.groups[0].keys).toEqual([
      store.groups[0].keys[0],
    ]);
  });

  it("names what went in the notice", () => {
    const store = sampleStore();
    expect(deletionMessage(groupDeletion(store, "g2")!)).toBe("Deleted group \u201cHome\u201d.");
    expect(deletionMessage(keyDeletion(store, "g1", "k2")!)).toBe(
      "Deleted key \u201cLaptop\u201d.",
    );
  });
});
