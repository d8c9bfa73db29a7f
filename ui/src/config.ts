// The page's constants: the cloud service's base URL, the invoice address, the version.

// Named base URLs of the cloud admin service; the build fills PRODUCTION from the settings file.
export const ENVIRONMENT = {
  PRODUCTION: __PRODUCTION__,
} as const;

export const INVOICE_BASE_URL = __INVOICE_BASE_URL__;

// The product's version, from the settings file like the C++ build's.
export const APP_VERSION = __APP_VERSION__;

export const TITLE_BAR_HEIGHT = 28;
