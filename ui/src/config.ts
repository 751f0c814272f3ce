export const LOGIN_SERVER_URL: string = __LOGIN_SERVER_URL__;
