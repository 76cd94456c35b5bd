#pragma once
#include <QString>

#include "bridge/router.h"

class QWebEngineProfile;

namespace talvex {

// "printing": silent printing of a document the page prepared, and saving a
// file the page fetched into the user's Downloads folder.
//   plugin:printing|print_html {html, baseUrl?} -> {printer}
//   plugin:printing|save_download {fileName, dataBase64} -> {path, fileName}
void register_print_plugin(Router& router);

// Page downloads (an anchor with a download name) also land in Downloads.
void accept_downloads_into_downloads_folder(QWebEngineProfile* profile);

QString downloads_dir();

}  // namespace talvex
