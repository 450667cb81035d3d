#pragma once

#include <QString>

class QTextBrowser;

// The launcher's only ways of handing something to the desktop. Addresses come from server
// replies and content templates, so only web pages leave the launcher.

// Opens the address (parsed leniently) with the desktop's browser when its scheme is http or
// https and it names a host; anything else is logged in one line and not opened. True when the
// desktop took the address.
bool openExternalLink(const QString &address);

// Opens an existing local folder in the desktop's file manager; a path that is not a folder is
// logged in one line and not opened. True when the desktop took the folder.
bool openLocalFolder(const QString &path);

// Clicked links of the browser open through openExternalLink and nowhere else: the browser's
// own opening of links is cut off, so a click opens a link at most once.
void connectExternalLinks(QTextBrowser *browser);
