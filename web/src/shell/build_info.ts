import { hostSettings } from "../platform/bridge";

// What the build fixed: where the account service is by default, its public client key,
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

// Where the account service is: where the installation says, else the build's address.
export function accountServiceUrl(): string {
  return hostSettings().accountServiceUrl ?? buildInfo.accountServiceUrl;
}
