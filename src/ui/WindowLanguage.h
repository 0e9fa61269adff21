#pragma once

#include <QString>
#include <QTranslator>
#include <optional>
#include <string_view>

class QSettings;

// The window's texts are written in Chinese; English comes from the translation built into the
// program. The operation log and headless output stay as they are: scripts read them.
enum class WindowLanguage { kChinese, kEnglish };

// "zh" or "en"; none for any other name.
std::optional<WindowLanguage> LanguageNamed(std::string_view name);

// The language given on the command line, else the one saved from the context menu, else Chinese.
WindowLanguage ChosenLanguage(const std::optional<WindowLanguage>& given,
                              const QSettings& settings);
void SaveLanguage(QSettings& settings, WindowLanguage language);

// Puts the window's texts into `language` for the application while it lives.
class CWindowTranslation {
public:
    explicit CWindowTranslation(WindowLanguage language);
    ~CWindowTranslation();
    CWindowTranslation(const CWindowTranslation&) = delete;
    CWindowTranslation& operator=(const CWindowTranslation&) = delete;

    // English was asked for and its translation could not be loaded: the texts stay Chinese.
    bool Failed() const { return m_failed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
    bool m_failed = false;
};
