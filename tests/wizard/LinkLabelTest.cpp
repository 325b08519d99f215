// The About box's links: what a click opens, the colours before and after, and the error
// text when the desktop cannot open the address.
#include <gtest/gtest.h>

#include <QTest>

#include "WizardApp.h"
#include "WizardDriver.h"
#include "wizard/AboutDialog.h"
#include "wizard/LinkLabel.h"
#include "wizard/UrlOpener.h"

// Clicks links without starting a browser or mail program. The fixture installs an opener that
// records each address in m_opened and answers with m_bOpens, so a test decides whether opening
// succeeds. The tests then compare the recorded addresses, the label's visited state and colour,
// and the messages that CScriptedAnswers reports as asked.
class LinkLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUrlOpener([this](const QUrl& url) {
            m_opened.push_back(url);
            return m_bOpens;
        });
    }
    // The opener captures this fixture, so it has to be taken out before the fixture is destroyed;
    // a later click would otherwise write into a dead object.
    void TearDown() override { SetUrlOpener(nullptr); }
    std::vector<QUrl> m_opened;
    bool m_bOpens = true;
};

TEST_F(LinkLabelTest, AboutBoxLinksOpenTheWebSiteAndAMailToTheSupport)
{
    CScriptedAnswers answers;
    CAboutDialog about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "About Corvane Lumisave");
    EXPECT_EQ(about.WebLink()->UnderlineMode(), 1);
    EXPECT_TRUE(about.WebLink()->font().underline());
    EXPECT_EQ(about.WebLink()->TextColour(), CLinkLabel::kLinkColour);

    QTest::mouseClick(about.WebLink(), Qt::LeftButton);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], QUrl(CAboutDialog::kWebAddress));
    EXPECT_TRUE(about.WebLink()->IsVisited());
    EXPECT_EQ(about.WebLink()->TextColour(), CLinkLabel::kVisitedColour);

    QTest::mouseClick(about.SupportLink(), Qt::LeftButton);
    ASSERT_EQ(m_opened.size(), 2u);
    // QUrl keeps the mailbox of a mailto address in its path, so scheme and address are compared
    // apart.
    EXPECT_EQ(m_opened[1].scheme(), "mailto");
    EXPECT_EQ(m_opened[1].path(), CAboutDialog::kSupportAddress);
    EXPECT_EQ(about.SupportLink()->toolTip(), "mailto:" + CAboutDialog::kSupportAddress);
    EXPECT_TRUE(answers.Asked().isEmpty());
}

TEST_F(LinkLabelTest, FailedOpenSaysWhyAndForgetsTheVisit)
{
    CScriptedAnswers answers;
    CLinkLabel link(QStringLiteral("www.corvane.example"));
    link.SetLink(QStringLiteral("https://www.corvane.example/"));
    link.Click();
    // The first click has to leave the link visited, or the check after the failing click would
    // prove nothing.
    ASSERT_TRUE(link.IsVisited());

    m_bOpens = false;
    link.Click();
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(link.TextColour(), CLinkLabel::kLinkColour);
    EXPECT_EQ(answers.Asked(), QStringList{"Unable to open hyperlink:\n\nThere is no application associated\n"
                                           "with the given filename extension."});
}

TEST_F(LinkLabelTest, AnAddressWithoutAKindIsNotFound)
{
    CScriptedAnswers answers;
    CLinkLabel link;
    link.SetLink(QStringLiteral("no address at all"));
    EXPECT_EQ(link.text(), "no address at all");  // an empty label shows its target
    link.Click();
    // The opener would have answered true, but the text has no scheme and is turned down before
    // the opener is called.
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(answers.Asked(), QStringList{"Unable to open hyperlink:\n\nThe specified file was not found."});
}

TEST_F(LinkLabelTest, ErrorTextsFollowTheirCodes)
{
    // The comparison is exact, so the space that ends text 26 counts. Code 99 has no text of its
    // own and shows up as a number in the fallback.
    const std::pair<int, const char*> cases[] = {
        {26, "A sharing violation occurred. "},
        {5, "The operating system denied\naccess to the specified file."},
        {99, "Unknown Error (99) occurred."},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(CLinkLabel::OpenErrorText(code), QString("Unable to open hyperlink:\n\n") + text) << code;
}

TEST_F(LinkLabelTest, HoveringUnderlinesAndReddensInHoverMode)
{
    CLinkLabel link(QStringLiteral("site"));
    link.SetLink(QStringLiteral("https://www.corvane.example/"));
    link.show();
    EXPECT_FALSE(link.font().underline());
    // Sent by hand, the events do not depend on where the real pointer is, and sendEvent returns
    // only after the label has handled them.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.TextColour(), CLinkLabel::kHoverColour);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.font().underline());
    EXPECT_EQ(link.TextColour(), CLinkLabel::kLinkColour);
}
