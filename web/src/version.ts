/** The program's version, from the one file the native build reads as well. */
export const APP_VERSION: string = __APP_VERSION__;
