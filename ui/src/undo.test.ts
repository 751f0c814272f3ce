import { describe, expect, it } from "vitest";
import { deleteGroup, deleteKey } from "./catalogue";
import { sampleStore } from "./test/fixtures";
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
  });

  it("names what went in the notice", () => {
    const store = sampleStore();
    expect(deletionMessage(groupDeletion(store, "g2")!)).toBe("Deleted group \u201cHome\u201d.");
    expect(deletionMessage(keyDeletion(store, "g1", "k2")!)).toBe(
      "Deleted key \u201cLaptop\u201d.",
    );
  });
});
