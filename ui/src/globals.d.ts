// Replaced at build time from the CMake cache setting KEYVANE_LOGIN_SERVER_URL.
declare const __LOGIN_SERVER_URL__: string;
