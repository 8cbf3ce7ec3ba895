// What the build fixed: where the account service is, its public client key,
// the legal pages, and when the client was built.
declare const __KESTRIUM_BUILD__: {
  accountServiceUrl: string;
  publishableKey: string;
  buildStamp: string;
  termsUrl: string;
  privacyUrl: string;
  legalPagesUrl: string;
  digitaloceanOrigin: string;
  vercelOrigin: string;
};

export const buildInfo = __KESTRIUM_BUILD__;
