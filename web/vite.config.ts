import { defineConfig } from "vitest/config";

// "2026-12-07 17:54 UTC": the build time, unless the build names one.
function buildStamp(): string {
  const given = process.env.KESTRIUM_BUILD_STAMP;
  if (given && given !== "dev") return given;
  const now = new Date().toISOString();
  return `${now.slice(0, 10)} ${now.slice(11, 16)} UTC`;
}

const build = {
  accountServiceUrl: process.env.KESTRIUM_ACCOUNT_SERVICE_URL ?? "http://127.0.0.1:54321",
  publishableKey: process.env.KESTRIUM_ACCOUNT_PUBLISHABLE_KEY ?? "kt_publishable_Q7mX2vR9cL4nT8wZ3bK6hF1sD5pJ0yG",
  buildStamp: buildStamp(),
  termsUrl: process.env.KESTRIUM_TERMS_URL ?? "https://kestrium.app/legal/terms",
  privacyUrl: process.env.KESTRIUM_PRIVACY_URL ?? "https://kestrium.app/legal/privacy",
  legalPagesUrl: process.env.KESTRIUM_LEGAL_PAGES_URL ?? "https://kestrium.app/legal/",
  digitaloceanOrigin: process.env.KESTRIUM_DIGITALOCEAN_ORIGIN ?? "https://inference.do-ai.run",
  vercelOrigin: process.env.KESTRIUM_VERCEL_ORIGIN ?? "https://ai-gateway.vercel.sh",
  digitaloceanKeyPrefix: process.env.KESTRIUM_DIGITALOCEAN_KEY_PREFIX ?? "sk-do-",
  vercelKeyPrefix: process.env.KESTRIUM_VERCEL_KEY_PREFIX ?? "vck_",
  mailDomain: process.env.KESTRIUM_MAIL_DOMAIN ?? "kestrium.app",
  makerLine: process.env.KESTRIUM_MAKER_LINE ?? "Made by Kestrium. Legal questions: legal@kestrium.app",
};

// The app embeds the build into its executable and serves it by path, so the
// names are fixed rather than content-hashed.
export default defineConfig({
  root: import.meta.dirname,
  base: "/",
  define: { __KESTRIUM_BUILD__: JSON.stringify(build) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "node",
    include: ["test/**/*.test.ts"],
  },
});
