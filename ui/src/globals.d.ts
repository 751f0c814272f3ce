// Replaced at build time from the CMake cache setting KEYVANE_LOGIN_SERVER_URL.
declare const __LOGIN_SERVER_URL__: string;
// Replaced at build time from the top CMakeLists.txt.
declare const __PLACEHOLDER_LOGIN_SERVER_URL__: string;
declare const __KEYVANE_VERSION__: string;

interface Window {
  // Set while the page is shown: hands over every save not yet sent and settles when all are
  // answered. The window calls it before it closes.
  __keyvaneFlushSaves?: () => Promise<void>;
  // Set while a text field is shown: the window has handed a screen reader the view's own box,
  // and the page's focused field is drawn anew for the reader to be told of it (field-name.tsx).
  __keyvaneFocusBack?: () => void;
}
