// Replaced at build time from the CMake cache setting KEYVANE_LOGIN_SERVER_URL.
declare const __LOGIN_SERVER_URL__: string;

interface Window {
  // Set while the page is shown: hands over every save not yet sent and settles when all are
  // answered. The window calls it before it closes.
  __keyvaneFlushSaves?: () => Promise<void>;
}
