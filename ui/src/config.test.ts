import { describe, expect, it } from "vitest";
import { placeholderWarning } from "./config";

describe("the build's control server", () => {
  it("is said to be the placeholder only when it is one", () => {
    expect(
      placeholderWarning("https://headscale.example.com/", "https://headscale.example.com/"),
    ).toBe(
      "This build joins through the placeholder server https://headscale.example.com/: no join " +
        "can work. Build it with your server's URL (README).",
    );
    expect(
      placeholderWarning("https://headscale.example.org/", "https://headscale.example.com/"),
    ).toBeNull();
  });
});
