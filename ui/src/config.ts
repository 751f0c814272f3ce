export const LOGIN_SERVER_URL: string = __LOGIN_SERVER_URL__;

// "Keyvane 0.1.0": the program as the "This machine" pane names it.
export const PROGRAM_VERSION = `Keyvane ${__KEYVANE_VERSION__}`;

// What a build made without a control server of its own says wherever the server is shown;
// null for a build that has one.
export function placeholderWarning(
  url: string = LOGIN_SERVER_URL,
  placeholder: string = __PLACEHOLDER_LOGIN_SERVER_URL__,
): string | null {
  return url === placeholder
    ? `This build joins through the placeholder server ${url}: no join can work. ` +
        "Build it with your server's URL (README)."
    : null;
}
