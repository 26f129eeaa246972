// Reading a bundle's files for apply: the manifest and its signature under their size limits, and
// the payload that an entry names. Every name below the bundle directory comes from the manifest,
// so it is checked by the path rules before it names a file. All of them are opened with writers
// kept out, so that on Windows nobody can change them while they are read.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/manifest_signature.h"
#include "manifest/records.h"
#include "tree/guarded_read.h"

namespace pelk {

// The bytes of the manifest file at `path`, at most MAX_MANIFEST_BYTES. Fails without naming
// the path: "read delta manifest metadata: {os error}", "delta manifest is absent, unsafe, or
// too large" or "read delta manifest: {os error}".
[[nodiscard]] Result<Bytes> read_manifest_file(const std::string& path);

// The bytes of the manifest's signature file at `path`, at most MAX_MANIFEST_SIGNATURE_BYTES.
// Fails without naming the path: "read delta manifest signature: {os error}" (its metadata or its
// content; a missing file among them) or "delta manifest signature is absent, unsafe, or too large".
[[nodiscard]] Result<Bytes> read_manifest_signature_file(const std::string& path);

// The payload file that `entry` names below `bundle_dir`, opened for reading in pieces, and its
// path. Fails with "payload missing: {entry path}", the path rules' message for an unsafe payload
// name, or the message of open_guarded_file.
struct OpenPayload {
    std::string path;
    GuardedFile guarded;
};
[[nodiscard]] Result<OpenPayload> open_payload(const std::string& bundle_dir, const FileEntry& entry);

// A payload as it was when it was checked: its path, and which file of what size its handle read.
// The handle itself is not kept, so that a bundle of many entries holds one payload open at a time.
struct CheckedPayload {
    std::string path;
    fs::FileIdentity identity;
    std::uint64_t size = 0;
};
[[nodiscard]] CheckedPayload checked_payload(const OpenPayload& payload);

// The checked payload opened again as open_payload opens it, its name not checked again, for the
// entry `entry_path`: the same file of the same size, or it fails with "payload changed after it
// was checked: {entry path}" (another file was put there, or the file was cut or grown), or with
// the message of open_guarded_file.
[[nodiscard]] Result<GuardedFile> reopen_payload(const CheckedPayload& payload, const std::string& entry_path);

}  // namespace pelk
