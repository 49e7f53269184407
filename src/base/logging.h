#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

// One category per subsystem, so that QT_LOGGING_RULES can quiet or raise each one ("quillabrix.portal.debug=true").
// Every failure that the user sees, or that silently changes what happens, is logged once with its reason.
Q_DECLARE_LOGGING_CATEGORY(lcPortal)  // quillabrix.portal: server requests, answers, downloads
Q_DECLARE_LOGGING_CATEGORY(lcLibrary) // quillabrix.library: the game store and its files
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)  // quillabrix.player: the Flash player and its pages
Q_DECLARE_LOGGING_CATEGORY(lcShell)   // quillabrix.shell: start-up, windows, closing

// A URL as it may be written to the log or the terminal: without its user name and password, which a server
// URL such as http://user:password@host/ carries.
QString loggableUrl(const QUrl &url);
// The same for text that is or quotes URLs and need not parse as one: a URL sent by the server, or a network
// error message (Qt's name the URL they failed on).
QString loggableUrl(const QString &text);
