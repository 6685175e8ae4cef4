// SPDX-License-Identifier: GPL-2.0-or-later
#include "obs-themes.hpp"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

QString readText(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return QString();
	return QString::fromUtf8(file.readAll());
}

QString withoutComments(QString text)
{
	static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
						QRegularExpression::DotMatchesEverythingOption);
	return text.remove(comment);
}

QColor rgbColor(const QString &r, const QString &g, const QString &b)
{
	return QColor(r.trimmed().toInt(), g.trimmed().toInt(), b.trimmed().toInt());
}

// ---- OBS Studio 29: the OBSTheme blocks set the application's palette ----

void setRole29(QPalette &palette, int group, const QString &name, const QColor &color)
{
	static const QList<QPair<const char *, QPalette::ColorRole>> roles = {
		{"alternateBase", QPalette::AlternateBase},
		{"base", QPalette::Base},
		{"button", QPalette::Button},
		{"buttonText", QPalette::ButtonText},
		{"brightText", QPalette::BrightText},
		{"dark", QPalette::Dark},
		{"highlight", QPalette::Highlight},
		{"highlightedText", QPalette::HighlightedText},
		{"light", QPalette::Light},
		{"link", QPalette::Link},
		{"linkVisited", QPalette::LinkVisited},
		{"mid", QPalette::Mid},
		{"midlight", QPalette::Midlight},
		{"shadow", QPalette::Shadow},
		{"text", QPalette::Text},
		{"foreground", QPalette::Text},
		{"toolTipBase", QPalette::ToolTipBase},
		{"toolTipText", QPalette::ToolTipText},
		{"windowText", QPalette::WindowText},
		{"window", QPalette::Window},
		{"background", QPalette::Window},
	};
	for (const auto &role : roles) {
		if (name.compare(QLatin1String(role.first), Qt::CaseInsensitive) != 0)
			continue;
		if (group >= 0) {
			palette.setColor(QPalette::ColorGroup(group), role.second, color);
		} else {
			for (QPalette::ColorGroup g : {QPalette::Disabled, QPalette::Active, QPalette::Inactive})
				palette.setColor(g, role.second, color);
		}
		return;
	}
}

QPalette palette29(const QString &text, QPalette palette)
{
	static const QRegularExpression block(QStringLiteral("\\bOBSTheme\\b(?:\\s*::\\s*(\\w+))?\\s*\\{([^}]*)\\}"));
	static const QRegularExpression rgb(QStringLiteral("^rgb\\s*\\(([^,]*),([^,]*),([^)]*)\\)"));
	auto blocks = block.globalMatch(withoutComments(text));
	while (blocks.hasNext()) {
		const auto match = blocks.next();
		int group = -1;
		const QString groupName = match.captured(1);
		if (groupName == QLatin1String("disabled"))
			group = QPalette::Disabled;
		else if (groupName == QLatin1String("active"))
			group = QPalette::Active;
		else if (groupName == QLatin1String("inactive"))
			group = QPalette::Inactive;
		else if (!groupName.isEmpty())
			continue;
		const QStringList entries = match.captured(2).split(QLatin1Char(';'));
		for (const QString &entry : entries) {
			const int colon = entry.indexOf(QLatin1Char(':'));
			if (colon < 0)
				continue;
			const QString name = entry.left(colon).trimmed();
			const QString value = entry.mid(colon + 1).trimmed();
			// Anything OBS Studio cannot read counts as black there too.
			QColor color(0, 0, 0);
			if (value.startsWith(QLatin1Char('#'))) {
				color = QColor(QRgb(value.mid(1).toUInt(nullptr, 16)));
			} else if (const auto m = rgb.match(value); m.hasMatch()) {
				color = rgbColor(m.captured(1), m.captured(2), m.captured(3));
			} else if (value == QLatin1String("white")) {
				color = QColor(255, 255, 255);
			}
			setRole29(palette, group, name, color);
		}
	}
	return palette;
}

// ---- OBS Studio 30: variables, calc() and palette_ variables ----

struct Token {
	enum Kind { Name, Number, String, Other } kind;
	QString text;
};

QList<Token> tokenize(const QString &text)
{
	QList<Token> tokens;
	int i = 0;
	const int n = int(text.size());
	auto isNameChar = [](QChar c) {
		return c.isLetterOrNumber() || c == QLatin1Char('_');
	};
	while (i < n) {
		const QChar c = text.at(i);
		if (c.isSpace()) {
			++i;
		} else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
			const int end = int(text.indexOf(c, i + 1));
			const int stop = end < 0 ? n : end;
			tokens.append({Token::String, text.mid(i + 1, stop - i - 1)});
			i = stop + 1;
		} else if (c.isDigit()) {
			int j = i;
			while (j < n && (isNameChar(text.at(j)) || text.at(j) == QLatin1Char('.') ||
					 text.at(j) == QLatin1Char('%')))
				++j;
			tokens.append({Token::Number, text.mid(i, j - i)});
			i = j;
		} else if (isNameChar(c)) {
			int j = i;
			while (j < n && isNameChar(text.at(j)))
				++j;
			tokens.append({Token::Name, text.mid(i, j - i)});
			i = j;
		} else {
			tokens.append({Token::Other, QString(c)});
			++i;
		}
	}
	return tokens;
}

struct Var {
	enum Type { Color, Size, Number, String, Alias, Calc } type = String;
	QString name;
	QColor color;
	double number = 0;
	QString suffix;
	QString text;     // String: the value; Alias: the name aliased
	QStringList calc; // Calc: operand, operator, operand
};

using Vars = QHash<QString, Var>;

void numberWithSuffix(const QString &text, double *number, QString *suffix)
{
	int i = 0;
	while (i < text.size() && (text.at(i).isDigit() || text.at(i) == QLatin1Char('.')))
		++i;
	*number = text.left(i).toDouble();
	*suffix = text.mid(i).trimmed();
}

// var ( - - name ): the tokens after "var"; returns the name, advancing pos past ")".
QString varName(const QList<Token> &t, int &pos)
{
	if (pos + 4 >= t.size() || t.at(pos).text != QLatin1String("(") || t.at(pos + 1).text != QLatin1String("-") ||
	    t.at(pos + 2).text != QLatin1String("-") || t.at(pos + 4).text != QLatin1String(")"))
		return QString();
	const QString name = t.at(pos + 3).text;
	pos += 5;
	return name;
}

int anonymousCount = 0;

bool parseCalc(const QList<Token> &t, int &pos, QStringList &calc, QList<Var> &vars)
{
	if (pos >= t.size() || t.at(pos).text != QLatin1String("("))
		return false;
	++pos;
	while (pos < t.size() && t.at(pos).text != QLatin1String(")")) {
		const Token &token = t.at(pos);
		if (token.text == QLatin1String("calc")) {
			++pos;
			Var sub;
			sub.type = Var::Calc;
			sub.name = QStringLiteral("__unnamed_%1").arg(++anonymousCount);
			if (!parseCalc(t, pos, sub.calc, vars))
				return false;
			calc << sub.name;
			vars.append(sub);
			continue;
		}
		if (token.text == QLatin1String("var")) {
			++pos;
			const QString name = varName(t, pos);
			if (name.isEmpty())
				return false;
			calc << name;
			continue;
		}
		calc << token.text;
		++pos;
	}
	++pos;
	return !calc.isEmpty();
}

QList<Var> parseVars(const QString &content)
{
	QList<Var> vars;
	const QString text = withoutComments(content);
	const int at = int(text.indexOf(QLatin1String("@OBSThemeVars")));
	if (at < 0)
		return vars;
	const int open = int(text.indexOf(QLatin1Char('{'), at));
	const int close = int(text.indexOf(QLatin1Char('}'), open));
	if (open < 0 || close < 0)
		return vars;
	const QStringList entries = text.mid(open + 1, close - open - 1).split(QLatin1Char(';'));
	for (QString entry : entries) {
		entry = entry.trimmed();
		if (!entry.startsWith(QLatin1String("--")))
			continue;
		const int colon = int(entry.indexOf(QLatin1Char(':')));
		if (colon < 0)
			continue;
		Var var;
		var.name = entry.mid(2, colon - 2).trimmed();
		const QString osPrefix = QStringLiteral("os_lin_");
		if (var.name.startsWith(osPrefix) && var.name.size() > osPrefix.size())
			var.name = var.name.mid(osPrefix.size());
		const QList<Token> t = tokenize(entry.mid(colon + 1));
		if (t.isEmpty())
			continue;
		const Token &first = t.first();
		int pos = 1;
		if (first.kind == Token::Number) {
			numberWithSuffix(first.text, &var.number, &var.suffix);
			var.type = var.suffix.isEmpty() ? Var::Number : Var::Size;
		} else if (first.text == QLatin1String("rgb")) {
			if (t.size() < 8)
				continue;
			var.type = Var::Color;
			var.color = rgbColor(t.at(2).text, t.at(4).text, t.at(6).text);
		} else if (first.text == QLatin1String("#")) {
			if (t.size() < 2)
				continue;
			var.type = Var::Color;
			var.color = QColor(QRgb(t.at(1).text.toUInt(nullptr, 16)));
		} else if (first.text == QLatin1String("var")) {
			var.type = Var::Alias;
			var.text = varName(t, pos);
			if (var.text.isEmpty())
				continue;
		} else if (first.text == QLatin1String("calc")) {
			var.type = Var::Calc;
			if (!parseCalc(t, pos, var.calc, vars))
				continue;
		} else {
			var.type = Var::String;
			var.text = first.text;
		}
		vars.append(var);
	}
	return vars;
}

bool resolve(const Vars &vars, Var &var)
{
	Var current = var;
	for (int depth = 0; current.type == Var::Alias; ++depth) {
		if (depth > 100 || !vars.contains(current.text))
			return false;
		current = vars.value(current.text);
	}
	var = current;
	return true;
}

QString evalCalc(const Vars &vars, const Var &var, int recursion = 0);

bool calcOperand(const Vars &vars, const QString &value, int recursion, double *number, QString *suffix)
{
	if (!value.isEmpty() && value.at(0).isDigit()) {
		numberWithSuffix(value, number, suffix);
		return true;
	}
	Var var;
	var.type = Var::Alias;
	var.text = value;
	if (!resolve(vars, var))
		return false;
	if (var.type == Var::Calc)
		return calcOperand(vars, evalCalc(vars, var, recursion + 1), recursion, number, suffix);
	if (var.type != Var::Number && var.type != Var::Size)
		return false;
	*number = var.number;
	*suffix = var.suffix;
	return true;
}

QString formatNumber(double value)
{
	const bool isInteger = std::ceil(value) == value;
	return QString::number(value, 'f', isInteger ? 0 : -1);
}

QString evalCalc(const Vars &vars, const Var &var, int recursion)
{
	const QString invalid = QStringLiteral("'Invalid expression'");
	if (recursion >= 10 || var.calc.size() != 3)
		return invalid;
	const QString &op = var.calc.at(1);
	double a = 0, b = 0;
	QString suffixA, suffixB;
	if (!calcOperand(vars, var.calc.at(0), recursion, &a, &suffixA) ||
	    !calcOperand(vars, var.calc.at(2), recursion, &b, &suffixB))
		return invalid;
	if (!suffixA.isEmpty() && !suffixB.isEmpty() && suffixA != suffixB)
		return invalid;
	double value = 0;
	if (op == QLatin1String("+"))
		value = a + b;
	else if (op == QLatin1String("-"))
		value = a - b;
	else if (op == QLatin1String("*"))
		value = a * b;
	else if (op == QLatin1String("/"))
		value = a / b;
	else
		return invalid;
	if (!std::isnormal(value))
		return invalid;
	return formatNumber(value) + (suffixA.isEmpty() ? suffixB : suffixA);
}

// Where the last of the theme's own sections ends; the style sheet starts there.
qsizetype endOfMetadata(const QString &content)
{
	qsizetype end = 0;
	for (const char *section : {"OBSThemeMeta", "OBSThemeVars", "OBSTheme"}) {
		const qsizetype index = content.indexOf(QLatin1String(section));
		if (index > end)
			end = content.indexOf(QLatin1Char('}'), index) + 1;
	}
	return end;
}

QString styleSheet30(const Vars &vars, const QStringList &contents)
{
	QString sheet;
	for (const QString &content : contents)
		sheet += QLatin1Char('\n') + content.mid(endOfMetadata(content));
	for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
		Var var = it.value();
		if (!resolve(vars, var))
			continue;
		QString value;
		switch (var.type) {
		case Var::Color:
			value = var.color.name(QColor::HexRgb);
			break;
		case Var::Calc:
			value = evalCalc(vars, var);
			break;
		case Var::Size:
		case Var::Number:
			value = formatNumber(var.number) + var.suffix;
			break;
		default:
			value = var.text;
			break;
		}
		sheet.replace(QStringLiteral("var(--%1)").arg(it.key()), value);
	}
	return sheet;
}

QPalette palette30(const Vars &vars, QPalette palette)
{
	const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
	const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
	auto lookup = [](const QMetaEnum &meta, const QString &key) {
		for (int i = 0; i < meta.keyCount(); ++i) {
			if (key.compare(QLatin1String(meta.key(i)), Qt::CaseInsensitive) == 0)
				return meta.value(i);
		}
		return -1;
	};
	// A role for all groups first, then the groups' own colours of it.
	for (int pass = 0; pass < 2; ++pass) {
		for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
			const QStringList parts = it.key().split(QLatin1Char('_'));
			if (parts.first() != QLatin1String("palette") || parts.size() < 2 || parts.size() > 3 ||
			    (parts.size() == 3) != (pass == 1))
				continue;
			Var var = it.value();
			if (!resolve(vars, var) || var.type != Var::Color)
				continue;
			const int role = lookup(roles, parts.at(1));
			const int group = parts.size() == 3 ? lookup(groups, parts.at(2)) : int(QPalette::All);
			if (role < 0 || group < 0)
				continue;
			palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), var.color);
		}
	}
	return palette;
}

struct Meta30 {
	QString id;
	QString extends;
	QString path;
	bool base = false;
};

Meta30 meta30(const QString &path, const QString &content)
{
	Meta30 meta;
	meta.path = path;
	meta.base = path.endsWith(QLatin1String(".obt"));
	static const QRegularExpression block(QStringLiteral("@OBSThemeMeta\\s*\\{([^}]*)\\}"));
	static const QRegularExpression entry(QStringLiteral("(\\w+)\\s*:\\s*'([^']*)'"));
	const auto match = block.match(withoutComments(content));
	if (!match.hasMatch())
		return meta;
	auto entries = entry.globalMatch(match.captured(1));
	while (entries.hasNext()) {
		const auto e = entries.next();
		if (e.captured(1) == QLatin1String("id"))
			meta.id = e.captured(2);
		else if (e.captured(1) == QLatin1String("extends"))
			meta.extends = e.captured(2);
	}
	return meta;
}

} // namespace

QList<ObsTheme> loadObsThemes(const QString &dir, const QPalette &defaultPalette)
{
	QList<ObsTheme> themes;
	const QDir folder(dir);

	const QStringList qss = folder.entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name);
	for (const QString &file : qss) {
		const QString path = folder.absoluteFilePath(file);
		ObsTheme theme;
		theme.name = QFileInfo(file).completeBaseName();
		theme.palette = palette29(readText(path), defaultPalette);
		theme.styleSheet = QStringLiteral("file:///") + path;
		themes.append(theme);
	}

	QHash<QString, Meta30> metas;
	QHash<QString, QString> contents;
	const QStringList obt = folder.entryList({QStringLiteral("*.obt"), QStringLiteral("*.ovt")}, QDir::Files);
	for (const QString &file : obt) {
		const QString path = folder.absoluteFilePath(file);
		const QString content = readText(path);
		const Meta30 meta = meta30(path, content);
		if (meta.id.isEmpty() || (!meta.base && meta.extends.isEmpty()))
			continue;
		metas.insert(meta.id, meta);
		contents.insert(meta.id, content);
	}
	for (const Meta30 &meta : std::as_const(metas)) {
		QStringList chain{meta.id};
		bool valid = true;
		for (QString parent = meta.extends; !parent.isEmpty(); parent = metas.value(parent).extends) {
			if (!metas.contains(parent) || chain.contains(parent)) {
				valid = false;
				break;
			}
			chain.prepend(parent);
		}
		if (!valid || !metas.value(chain.first()).base)
			continue;
		Vars vars;
		QStringList sheets;
		for (const QString &id : chain) {
			for (const Var &var : parseVars(contents.value(id)))
				vars.insert(var.name, var);
			sheets.append(contents.value(id));
		}
		ObsTheme theme;
		theme.name = meta.id;
		theme.obs30 = true;
		theme.styleSheet = styleSheet30(vars, sheets);
		theme.palette = palette30(vars, defaultPalette);
		themes.append(theme);
	}
	std::sort(themes.begin(), themes.end(), [](const ObsTheme &a, const ObsTheme &b) { return a.name < b.name; });
	return themes;
}
