// Build settings that vite.config.ts puts into the bundle.
declare const __PRODUCTION__: string;
declare const __INVOICE_BASE_URL__: string;
declare const __APP_VERSION__: string;
