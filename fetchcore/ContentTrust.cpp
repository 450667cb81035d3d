/*
 * Gives a curl handle the system's CA certificates followed by those of one extra PEM file. apply
 * takes the joined text from a mutex-guarded cache keyed by path, which calls caBlob on first use.
 * With no setting, or an unreadable or empty extra file, the handle is left as it was.
 */
#include "ContentTrust.h"

#include "DownloadLogLine.h"
#include "fetchcore_settings.h"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace contenttrust {

namespace {

bool readWhole(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Blobs are built once per file and kept for the process, so handles can point at them without
// a copy each.
const std::string *cachedBlob(const std::string &extraCaFile)
{
    static std::mutex mutex;
    // Never deleted, so the bytes stay valid for handles still in use while statics are destroyed.
    static auto *blobs = new std::map<std::string, std::unique_ptr<const std::string>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto &slot = (*blobs)[extraCaFile];
    if (!slot) {
        std::string blob = caBlob(extraCaFile);
        if (blob.empty())
            logWarning() << "[CurlDownloadGameTask] contentCaFile cannot be read, only the system bundle is trusted:"
                         << extraCaFile;
        // An empty result is stored too: a path that failed once is not read or warned about
        // again, even if the file appears later.
        slot = std::make_unique<const std::string>(std::move(blob));
    }
    return slot->empty() ? nullptr : slot.get();
}

} // namespace

std::string systemBundlePath()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo && *info->cainfo)
        return info->cainfo;
    return "/etc/ssl/certs/ca-certificates.crt";
}

std::string caBlob(const std::string &extraCaFile)
{
    std::string extra;
    if (extraCaFile.empty() || !readWhole(extraCaFile, extra) || extra.empty())
        return {};
    std::string blob;
    readWhole(systemBundlePath(), blob);
    // Keeps the bundle's last END line from running into the extra file's BEGIN line.
    if (!blob.empty() && blob.back() != '\n')
        blob += '\n';
    return blob + extra;
}

void apply(CURL *easy)
{
    const std::string extraCaFile = fetchcore::settings::contentCaFile();
    if (extraCaFile.empty())
        return;
    const std::string *blob = cachedBlob(extraCaFile);
    if (!blob)
        return;
    curl_blob data{};
    data.data = const_cast<char *>(blob->data());
    data.len = blob->size();
    // libcurl keeps only the pointer, so the cached string must never change or move.
    data.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &data);
}

} // namespace contenttrust
