/*
 * Chooses the language of the window's texts, stores the choice under one settings key and
 * installs the English translation while a CWindowTranslation lives. SaveLanguage and
 * LanguageNamed share the same two names, so what one writes the other can read back.
 */
#include "ui/WindowLanguage.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
const QString kLanguageKey = QStringLiteral("Window/Language");
constexpr std::string_view kEnglishName = "en";
constexpr std::string_view kChineseName = "zh";
}  // namespace

std::optional<WindowLanguage> LanguageNamed(std::string_view name) {
    if (name == kEnglishName) {
        return WindowLanguage::kEnglish;
    }
    if (name == kChineseName) {
        return WindowLanguage::kChinese;
    }
    return std::nullopt;
}

WindowLanguage ChosenLanguage(const std::optional<WindowLanguage>& given,
                              const QSettings& settings) {
    if (given) {
        return *given;
    }
    // Kept in a variable because the view passed on points into its bytes. A missing or unknown
    // name ends up as Chinese.
    const QByteArray saved = settings.value(kLanguageKey).toString().toUtf8();
    return LanguageNamed(
               std::string_view(saved.constData(), static_cast<std::size_t>(saved.size())))
        .value_or(WindowLanguage::kChinese);
}

void SaveLanguage(QSettings& settings, WindowLanguage language) {
    const std::string_view name =
        language == WindowLanguage::kEnglish ? kEnglishName : kChineseName;
    settings.setValue(kLanguageKey,
                      QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

CWindowTranslation::CWindowTranslation(WindowLanguage language) {
    if (language == WindowLanguage::kEnglish) {
        // Chinese needs no translator, so only English can set m_failed.
        m_installed = m_translator.load(QStringLiteral(":/i18n/trevano_en.qm")) &&
                      QCoreApplication::installTranslator(&m_translator);
        m_failed = !m_installed;
    }
}

CWindowTranslation::~CWindowTranslation() {
    // The application holds a pointer to m_translator, so it must let go before the member is
    // destroyed.
    if (m_installed) {
        QCoreApplication::removeTranslator(&m_translator);
    }
}
