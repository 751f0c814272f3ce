import { describe, expect, it } from "vitest";
import { RELOADED_MESSAGE, takeReloadNotice } from "./reload-notice";

describe("takeReloadNotice", () => {
  it.each([
    ["#reloaded", { ok: false, message: RELOADED_MESSAGE }],
    ["", null],
    ["#other", null],
    ["#reloaded-not", null],
  ])("the address fragment %j gives %j", (hash, notice) => {
    window.history.replaceState(null, "", `/index.html${hash}`);
    expect(takeReloadNotice(window.location, window.history)).toEqual(notice);
  });

  it("takes the mark off the address, so a later reload says nothing", () => {
    window.history.replaceState(null, "", "/index.html?x=1#reloaded");
    expect(takeReloadNotice(window.location, window.history)).not.toBeNull();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(
      "/index.html?x=1",
    );
    expect(takeReloadNotice(window.location, window.history)).toBeNull();
  });
});
