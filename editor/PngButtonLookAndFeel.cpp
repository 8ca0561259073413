#include "editor/PngButtonLookAndFeel.h"

#include "engine/core/ResourceTable.h"

namespace corvato::ui
{
namespace
{

// Buttons keep the base look-and-feel for everything but their face and their text. The hover,
// pressed and enabled states and the button's colours are not drawn: a button looks the same in
// every state but its toggle state.
class PngButtonLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                               bool, bool) override
    {
        detail::drawButtonFace (*this, g, button,
                                button.getToggleState() ? getButtonOnImage() : getButtonOffImage());
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        g.setColour (juce::Colour (0xff2a2d33));
        g.setFont (juce::Font (14.5f, juce::Font::bold));

        const juce::Rectangle<int> textArea (10, 4,
                                             juce::jmax (0, button.getWidth() - 20),
                                             juce::jmax (0, button.getHeight() - 8));
        g.drawFittedText (button.getButtonText(), textArea, juce::Justification::centred, 1);
    }
};

} // namespace

juce::Image decodeImageBytes (const void* data, size_t numBytes)
{
    // Tries PNG, JPEG and GIF in turn on a stream over the bytes; 4 bytes or fewer give no image.
    if (data == nullptr || numBytes <= 4)
        return {};

    return juce::ImageFileFormat::loadFrom (data, numBytes);
}

juce::Image loadImageResource (const juce::String& fileName)
{
    const auto resource = findUiResourceByFileName (fileName);

    if (resource.data == nullptr || resource.size <= 4)
        return {};

    return decodeImageBytes (resource.data, static_cast<size_t> (resource.size));
}

juce::Rectangle<float> fitImageInArea (const juce::Image& image, juce::Rectangle<float>& area, float inset)
{
    area = { area.getX() + inset, area.getY() + inset,
             juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, area.getHeight() - 2.0f * inset) };

    if (! image.isValid() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f
        || image.getWidth() <= 0 || image.getHeight() <= 0)
        return area;

    const auto imageWidth = static_cast<float> (image.getWidth());
    const auto imageHeight = static_cast<float> (image.getHeight());
    const auto scale = juce::jmin (area.getHeight() / imageHeight, area.getWidth() / imageWidth);
    const auto width = scale * imageWidth;
    const auto height = scale * imageHeight;

    return { area.getX() + area.getWidth() / 2.0f - width / 2.0f,
             area.getY() + area.getHeight() / 2.0f - height / 2.0f,
             width, height };
}

// Each accessor below keeps one heap image per file name, decoded on its first call and never freed
// or reloaded: an image that failed to decode stays invalid and its users draw their fallbacks.

juce::LookAndFeel_V4& getPngButtonLookAndFeel()
{
    static auto* const instance = new PngButtonLookAndFeel();
    return *instance;
}

const juce::Image& getBackgroundImage()
{
    static const juce::Image* const image = new juce::Image (loadImageResource ("hatter4.png"));
    return *image;
}

const juce::Image& getButtonOnImage()
{
    static const juce::Image* const image = new juce::Image (loadImageResource ("on.png"));
    return *image;
}

const juce::Image& getButtonOffImage()
{
    static const juce::Image* const image = new juce::Image (loadImageResource ("off.png"));
    return *image;
}

const juce::Image& getFrameImage()
{
    static const juce::Image* const image = new juce::Image (loadImageResource ("keret.png"));
    return *image;
}

const juce::Image& getGreenTileImage()
{
    static const juce::Image* const image = new juce::Image (loadImageResource ("zold.png"));
    return *image;
}

const juce::Image& getGreyTileImage()
{
    static const juce::Image* const image = new juce::Image (loadImageResource ("szurke.png"));
    return *image;
}

namespace detail
{

void drawButtonFace (juce::LookAndFeel_V4& base, juce::Graphics& g, juce::Button& button,
                     const juce::Image& face)
{
    if (! face.isValid())
    {
        base.LookAndFeel_V4::drawButtonBackground (g, button, juce::Colour (0xff808080), false, false);
        return;
    }

    juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (button.getWidth()),
                                 static_cast<float> (button.getHeight()));
    const auto target = fitImageInArea (face, area, 1.5f);
    g.drawImage (face, target);
}

} // namespace detail
} // namespace corvato::ui
