#pragma once
// The on-device text model's files, the adapters and the default adapter configuration.

#include <filesystem>
#include <optional>
#include <string>

#include "local-ai/log.h"
#include "local-ai/env_vars.h"

namespace local_ai {

inline constexpr const char* kTextModelFiles[3] = {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf",
                                                   "gemma-v11-lora.gguf"};

// GEMMA4_GGUF_DIR trimmed when set, valid text and not blank ("~" and a leading "~/" stand for
// home), else models_dir/"gemma-4-e2b-gguf". With "~" and no home known, the default.
std::filesystem::path gemma_gguf_dir(const EnvVars& env, const std::optional<std::filesystem::path>& home,
                                     const std::filesystem::path& models_dir);

bool text_model_files_present(const std::filesystem::path& gguf_dir);
// "[zephrak] Gemma 4 E2B v11 not ready under {} (dir_exists={}): base={} mmproj={} v11_lora={}"
void log_text_model_status(const std::filesystem::path& gguf_dir, const Log& log);

// pelmora_workflow_lfm2/adapters/adapters.safetensors under the models directory.
bool legacy_adapter_present(const std::filesystem::path& models_dir);
// The base adapter of the status command: the legacy adapter folder, the one the installer
// unpacks and the launch falls back to.
bool base_adapter_installed(const std::filesystem::path& models_dir);

// The same two checks from the models directory, with the text-model directory found as the
// launch finds it (GEMMA4_GGUF_DIR, else gemma-4-e2b-gguf under the models directory).
bool text_model_complete(const EnvVars& env, const std::optional<std::filesystem::path>& home,
                         const std::filesystem::path& models_dir);
void log_text_model_state(const EnvVars& env, const std::optional<std::filesystem::path>& home,
                          const std::filesystem::path& models_dir, const Log& log);

// The default adapter_config.json of the legacy adapter folder, exactly these bytes.
inline constexpr std::string_view kDefaultAdapterConfig =
    R"({"fine_tune_type":"lora","num_layers":16,"lora_parameters":{"rank":16,"scale":1.0,"dropout":0,"keys":["conv.in_proj","conv.out_proj","feed_forward.w1","feed_forward.w2","feed_forward.w3","self_attn.k_proj","self_attn.out_proj","self_attn.q_proj","self_attn.v_proj"]}})";
// Writes it when missing; "Failed to write adapter_config.json: {}" on failure.
std::optional<std::string> ensure_adapter_config(const std::filesystem::path& models_dir, const Log& log);

// v6, v5, v4 (the first whose adapters.safetensors exists), else the legacy folder untested.
std::filesystem::path choose_adapter(const std::filesystem::path& models_dir);
std::filesystem::path vision_adapter(const std::filesystem::path& models_dir);

}  // namespace local_ai
