/*
 * Turns what happened to the notes file into Finnish text and shows it in message boxes. Present()
 * takes a piece of news, has Worded() choose the text by its kind, and picks the box's icon.
 * Worded() builds its longer texts from the helpers above it, while the functions at the end word
 * single situations and leave the showing to their caller. Nothing is kept between calls.
 */
#include "Presenter.h"

#include "ZoMsg.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

QString Local(const std::string& text) {
    // Paths and system reasons arrive as bytes in the locale's encoding. The result is for display
    // only: bytes that do not decode are lost, so it must not be used to open a file.
    return QString::fromLocal8Bit(text);
}

// Text of the notes file that a note could not hold, or that is in another code page.
QString OddText(const TFileNews& news) {
    // Ends without a full stop, since the callers carry the sentence on. Both values go into one
    // arg() call, so a "%2" inside the path stays as it is.
    return QStringLiteral("Tiedostossa %1 on tekstiä, %2")
        .arg(Local(news.Path), news.Lost ? QStringLiteral("jota ei voitu lukea muistilapuiksi")
                                         : QStringLiteral("joka ei ole UTF-8-merkistöä"));
}

// Why the notes file is left alone, and where this run's notes go instead.
QString SavedBeside(const QString& why, const TFileNews& news) {
    // The arg() binds to the literal alone, before the +, so a "%1" in a path already within `why`
    // is not filled in again.
    return why + QStringLiteral("\n\nSitä ei muuteta. Tämän kerran muistilaput tallentuvat "
                                "tiedostoon %1.")
                     .arg(Local(news.SavedTo));
}

// Copy and Reason decide the text: without a Copy, the error alone; with a Copy and no Reason, the
// copy and a successful save; with both, the copy and then the error.
QString SaveWords(const TFileNews& news) {
    QString error = Local(news.Reason);
    // The usual cause: the notes file beside an installed program, where users may not write.
    // Say how to keep the notes elsewhere.
    if (news.FolderUnwritable)
        error += QStringLiteral("\n\nTähän kansioon ei voi tallentaa. Käynnistä Vorlin toisella "
                                "muistilappujen tiedostolla, esimerkiksi:\nvorlin "
                                "~/muistilaput.ini");
    if (news.Copy.empty()) return error;
    const QString kept = QStringLiteral("Toinen ohjelma oli muuttanut tiedostoa %1.\nSen versio "
                                        "on tallessa nimellä %2")
                             .arg(Local(news.Path), Local(news.Copy));
    // Reason is tested, not `error`, which may hold the folder advice even when Reason is empty.
    if (news.Reason.empty())
        return kept +
               QStringLiteral(", ja muistilaput tallentuivat tiedostoon %1.").arg(Local(news.Path));
    return kept + QStringLiteral(", mutta muistilappuja ei voitu tallentaa:\n") + error;
}

} // namespace

QString Worded(const TFileNews& news) {
    using TKind = TFileNews::TKind;
    switch (news.Kind) {
    case TKind::None:
        break;
    case TKind::Unreadable:
        return SavedBeside(QStringLiteral("Muistilappujen tiedostoa %1 ei voitu lukea:\n%2")
                               .arg(Local(news.Path), Local(news.Reason)),
                           news);
    case TKind::AnothersFile:
        return SavedBeside(QStringLiteral("Muistilappujen tiedosto %1 kuuluu toiselle "
                                          "käyttäjälle kansiossa, johon kaikki voivat "
                                          "kirjoittaa.")
                               .arg(Local(news.Path)),
                           news);
    case TKind::TooLarge:
        return SavedBeside(
            QStringLiteral("Muistilappujen tiedostoa %1 ei voitu lukea: muisti ei riittänyt.")
                .arg(Local(news.Path)),
            news);
    case TKind::Uncopied:
        return SavedBeside(QStringLiteral("%1, eikä sitä voitu ottaa talteen:\n%2")
                               .arg(OddText(news), Local(news.Reason)),
                           news);
    // With Lost set, `how` is empty and the text runs "... muistilapuiksi." straight into the next
    // line; otherwise `how` brings its own leading space and full stop.
    case TKind::Copied: {
        const QString how = news.Lost
                                ? QString()
                                : QStringLiteral(" Se luettiin Windows-1252-merkistönä, ja "
                                                 "muistilaput tallentuvat UTF-8-merkistöllä.");
        return QStringLiteral("%1.%2\nAlkuperäinen tiedosto on tallessa nimellä %3.")
            .arg(OddText(news), how, Local(news.Copy));
    }
    case TKind::Saved:
        return SaveWords(news);
    }
    // Reached for None: there is nothing to tell, so the text is empty.
    return QString();
}

void Present(const TFileNews& news) {
    if (!news.Newsworthy()) return;
    zo::MsgBox(QString(), Worded(news),
               zo::MB_OK | (news.Failure() ? zo::MB_ICONERROR : zo::MB_ICONWARNING));
}

void PresentWarning(const QString& text) {
    zo::MsgBox(QString(), text, zo::MB_OK | zo::MB_ICONWARNING);
}

void PresentWarningLater(const QString& text) {
    // The text is captured by value, because the caller's string may be gone when the timer fires.
    // The application object must already exist, and its destruction cancels the call.
    QTimer::singleShot(0, QCoreApplication::instance(), [text] { PresentWarning(text); });
}

QString RescuedWords(const QString& failed, const std::string& rescue) {
    return QStringLiteral("Muistilappuja ei voitu tallentaa:\n%1\n\nNe tallentuivat "
                          "tiedostoon %2.\nSaat ne takaisin käynnistämällä Vorlinin sillä "
                          "tiedostolla.")
        .arg(failed, Local(rescue));
}

// Goes back to the locale's bytes, the reverse of Local(), so a caller that wants a QString must
// decode it the same way.
std::string SavedNowhereWords(const QString& failed, const std::string& reason) {
    return QStringLiteral("Muistilappuja ei voitu tallentaa mihinkään:\n%1\n\n%2\n\nOhjelma "
                          "jää auki, ja muistilaput ovat tallessa vain ikkunoissaan. Kopioi "
                          "niiden tekstit talteen lappu kerrallaan: napsauta lappua, valitse "
                          "kaikki (Ctrl+A), kopioi (Ctrl+C) ja liitä teksti toiseen ohjelmaan.")
        .arg(failed, Local(reason))
        .toLocal8Bit()
        .toStdString();
}

// `opened` must not exceed `total`: the difference is unsigned and would wrap to a huge number.
// With 500 notes and 200 opened, the text says that 300 stay in the file.
QString NotAllOpenedWords(const std::string& path, size_t total, size_t opened) {
    return QStringLiteral("Tiedostossa %1 on %2 muistilappua; niistä avattiin %3 ensimmäistä. "
                          "Loput %4 säilyvät tiedostossa ennallaan.")
        .arg(Local(path))
        .arg(total)
        .arg(opened)
        .arg(total - opened);
}
