package scan.checks;

import com.puppycrawl.tools.checkstyle.api.AbstractCheck;
import com.puppycrawl.tools.checkstyle.api.DetailAST;
import com.puppycrawl.tools.checkstyle.api.FullIdent;
import com.puppycrawl.tools.checkstyle.api.TokenTypes;

/**
 * A check of our own, named in the configuration by its short name "NoSystemExit", which
 * Checkstyle resolves by listing the classes of the packages that checkstyle_packages.xml names.
 */
public class NoSystemExitCheck extends AbstractCheck {
    public int[] getDefaultTokens() {
        return new int[] {TokenTypes.METHOD_CALL};
    }

    public int[] getAcceptableTokens() {
        return getDefaultTokens();
    }

    public int[] getRequiredTokens() {
        return getDefaultTokens();
    }

    public void visitToken(DetailAST call) {
        DetailAST callee = call.getFirstChild();
        if (callee != null && "System.exit".equals(FullIdent.createFullIdent(callee).getText())) {
            log(call, "do not call System.exit");
        }
    }
}
