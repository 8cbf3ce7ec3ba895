// What the build fixed: where the account service is, its public client key,
// the legal pages, the providers' key prefixes, the maker, and when the client was built.
declare const __KESTRIUM_BUILD__: {
  accountServiceUrl: string;
  publishableKey: string;
  buildStamp: string;
  termsUrl: string;
  privacyUrl: string;
  legalPagesUrl: string;
  digitaloceanOrigin: string;
  vercelOrigin: string;
  digitaloceanKeyPrefix: string;
  vercelKeyPrefix: string;
  // The product's own mail domain, which names the calendar events it writes.
  mailDomain: string;
  // Who makes Kestrium and how to reach them on legal matters.
  makerLine: string;
};

export const buildInfo = __KESTRIUM_BUILD__;
