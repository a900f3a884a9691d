/*
 * Gives each table and column name of the settings database a single spelling that the rest of the
 * code shares. A constant stands for a name, not for a column of one particular table: several
 * tables use the same word, and the group comments show only where a name is first listed.
 * Changing a text here therefore affects every table that uses it, and the stored database must
 * have the same name. The constants are inline, so all source files that include the header share
 * one definition.
 */
#pragma once

#include <QLatin1String>

// Table and column names of "scale-settings.sqlite"; the code reaches columns
// by name only, never by position.
namespace scaleschema {

// Table constants start with "Table", which keeps them apart from column constants such as
// ScaleType and Port in the same namespace.
inline constexpr QLatin1String TableScaleGeneral("scale_general");
inline constexpr QLatin1String TableKilvora("kilvora");
inline constexpr QLatin1String TableScalePort("scale_port");
inline constexpr QLatin1String TableScaleDataPacket("scale_data_packet");
inline constexpr QLatin1String TableScaleCondition("scale_condition");
inline constexpr QLatin1String TableScaleServer("scale_server");
inline constexpr QLatin1String TableScaleUDPClient("scale_udp_client");
inline constexpr QLatin1String TableScaleRemoteDisplayPort("scale_remote_display_port");
inline constexpr QLatin1String TableKilvoraAnimation("kilvora_scale_animation");
inline constexpr QLatin1String TableKilvoraCaption("kilvora_scale_caption");
inline constexpr QLatin1String TableKilvoraLayout("kilvora_scale_layout");

// Every table
inline constexpr QLatin1String Name("name");

// scale_general
inline constexpr QLatin1String Type("type");
// Also a column of scale_condition, where a new scale's row gets "Negative".
inline constexpr QLatin1String Description("description");
// 1 means US units and 0 metric, the same numbers as the IDs of the measurement-system list.
inline constexpr QLatin1String MeasurementSystem("measurement_system");
inline constexpr QLatin1String IncrementSize("increment_size");
inline constexpr QLatin1String CertificationDate("certification_date");
inline constexpr QLatin1String CertificationId("certification_id");
inline constexpr QLatin1String CertifiedBy("certified_by");
inline constexpr QLatin1String InspectionDate("inspection_date");
inline constexpr QLatin1String InspectionId("inspection_id");
inline constexpr QLatin1String InspectedBy("inspected_by");

// kilvora
inline constexpr QLatin1String CaptionFormat("caption_format");
// The colour columns hold integers in the form 0x00BBGGRR, so 255 is red, not blue.
inline constexpr QLatin1String BackgroundColor("background_color");
inline constexpr QLatin1String PixelColorOn("pixel_color_on");
inline constexpr QLatin1String PixelColorOff("pixel_color_off");
inline constexpr QLatin1String PixelColorError("pixel_color_error");
inline constexpr QLatin1String PixelColorMotion("pixel_color_motion");
// Height and width also belong to kilvora_scale_layout, with other defaults: 38 by 150 for the
// display, 0 and 1 for the layout.
inline constexpr QLatin1String Height("height");
inline constexpr QLatin1String Width("width");
// Older tables may lack this column, so its default is marked to be written only if present. It is
// not the indicator type, which is in scale_general under "type".
inline constexpr QLatin1String ScaleType("scale_type");
inline constexpr QLatin1String StyleName("style_name");
inline constexpr QLatin1String DisplayMode("display_mode");
inline constexpr QLatin1String BackgroundVisible("background_visible");
// Shared with kilvora_scale_caption. The display default is the integer 2 and may be skipped in
// older tables, while the caption default is the decimal 0.0.
inline constexpr QLatin1String RotationAngle("rotation_angle");

// scale_port, scale_remote_display_port
inline constexpr QLatin1String DeviceLayer("device_layer");
inline constexpr QLatin1String PortName("port_name");
inline constexpr QLatin1String IpAddress("ip_address");
inline constexpr QLatin1String TcpPort("tcp_port");
inline constexpr QLatin1String Mode("mode");
inline constexpr QLatin1String BaudRate("baud_rate");
// Holds the ID from the parity list, 0 for None to 4 for Space.
inline constexpr QLatin1String Parity("parity");
inline constexpr QLatin1String DataBits("data_bits");
// Holds an ID rather than a number of bits: 0 means 1.5 stop bits.
inline constexpr QLatin1String StopBits("stop_bits");
inline constexpr QLatin1String TimeOut("time_out");
inline constexpr QLatin1String DelayAfterPortClose("delay_after_port_close");
// Like device_layer, a column that older tables may lack; its default of 1 is written only where
// it exists.
inline constexpr QLatin1String SendRawString("send_raw_string");

// scale_data_packet
inline constexpr QLatin1String StartCondition("start_condition");
// Start and end strings are stored in caret notation, such as "^B", and need converting before
// they are compared with received characters.
inline constexpr QLatin1String StartString("start_string");
inline constexpr QLatin1String EndCondition("end_condition");
inline constexpr QLatin1String EndString("end_string");
inline constexpr QLatin1String Length("length");

// scale_condition
inline constexpr QLatin1String RowId("row_id");
inline constexpr QLatin1String Msg("msg");
// The text to look for, "-" in the row of a new scale; msg above holds a separate text for the
// same condition.
inline constexpr QLatin1String ConditionStr("condition_str");
inline constexpr QLatin1String Pos("pos");
// Shared by scale_condition, scale_udp_client and kilvora_scale_animation. New conditions and
// animations start enabled, a new UDP client disabled.
inline constexpr QLatin1String Enabled("enabled");
inline constexpr QLatin1String Severity("severity");

// scale_server, scale_udp_client
inline constexpr QLatin1String Port("port");
// Only the server defaults set this column, to 1000; the UDP client defaults leave it out.
inline constexpr QLatin1String UpdateInterval("update_interval");
inline constexpr QLatin1String Format("format");
inline constexpr QLatin1String FormatString("format_string");

// kilvora_scale_animation
inline constexpr QLatin1String TransitionEffect("transition_effect");
// Chosen separately from the effect; new rows start with effect 1 and mode 0.
inline constexpr QLatin1String TransitionEffectMode("transition_effect_mode");
inline constexpr QLatin1String Interval("interval");

// kilvora_scale_caption, kilvora_scale_layout
inline constexpr QLatin1String PosFactorX("pos_factor_x");
// Captions and layouts both have the two position factors, and both start at 0.5.
inline constexpr QLatin1String PosFactorY("pos_factor_y");
// Written through colorToStored(), so it has the same byte order as the display colours.
inline constexpr QLatin1String FontColor("font_color");
inline constexpr QLatin1String FontName("font_name");
inline constexpr QLatin1String FontSize("font_size");
inline constexpr QLatin1String FontStyle("font_style");
inline constexpr QLatin1String UseOwnFont("use_own_font");
inline constexpr QLatin1String Visible("visible");
inline constexpr QLatin1String PosType("pos_type");
// The layout defaults set these positions to 0 beside the factors of 0.5, with pos_type also 0.
inline constexpr QLatin1String PosX("pos_x");
inline constexpr QLatin1String PosY("pos_y");
inline constexpr QLatin1String HeightFactor("height_factor");
inline constexpr QLatin1String Stretch("stretch");
inline constexpr QLatin1String WidthFactor("width_factor");

} // namespace scaleschema
