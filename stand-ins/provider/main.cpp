// A stand-in for the providers' chat-completion services and for the model
// servers people run themselves, for the offline demo and end-to-end tests.
//   kestrium-provider-stand-in PORT [KEY...] [--open] [--model ID[=CONTEXT]]... [--script FILE]
// --open needs no key, as a server on this computer; each --model makes it
// list and serve only those models (CONTEXT: vLLM's max_model_len).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "provider/provider_stand_in.h"

int main(int argc, char** argv) {
    std::vector<std::string> keys;
    std::vector<kestrium::stand_ins::ProviderStandIn::ServedModel> models;
    std::string script;
    bool open = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--script" && i + 1 < argc) {
            script = argv[++i];
        } else if (argument == "--open") {
            open = true;
        } else if (argument == "--model" && i + 1 < argc) {
            const std::string model = argv[++i];
            const auto equals = model.rfind('=');
            if (equals == std::string::npos) {
                models.push_back({model});
            } else {
                models.push_back({model.substr(0, equals), std::atoll(model.c_str() + equals + 1)});
            }
        } else {
            keys.push_back(argument);
        }
    }
    if (argc < 2 || (keys.empty() && !open)) {
        std::fputs(
            "usage: kestrium-provider-stand-in PORT [KEY...] [--open] [--model ID[=CONTEXT]]... [--script FILE]\n",
            stderr);
        return 2;
    }
    // Enough workers for a few hundred streams at once (the proxy benchmark).
    kestrium::stand_ins::ProviderStandIn provider(keys, 320);
    if (open) provider.open_to_all();
    if (!models.empty()) provider.serve_models(std::move(models));
    if (!script.empty()) {
        std::string error;
        auto rules = kestrium::stand_ins::ProviderStandIn::load_rules(script, error);
        if (!rules) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        provider.rules(std::move(*rules));
    }
    return provider.serve(std::atoi(argv[1])) ? 0 : 1;
}
