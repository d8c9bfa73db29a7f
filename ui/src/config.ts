// The page's constants: the cloud service's base URL, the invoice address, the version.

// Named base URLs of the cloud admin service; the build fills PRODUCTION from the settings file.
export const ENVIRONMENT = {
  PRODUCTION: __PRODUCTION__,
} as const;

export const INVOICE_BASE_URL = __INVOICE_BASE_URL__;

export const APP_VERSION = '1.0.1';

export const TITLE_BAR_HEIGHT = 28;
